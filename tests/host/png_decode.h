/*
 * Walks a PNG's chunks once, gathering the dimensions, the compressed rows and any colour profile,
 * then inflates the rows and undoes their filters into a flat pixel array. Input that fails a
 * check yields nullopt rather than a partial picture. Tests then sample the result by coordinate,
 * with no bounds check, so x and y must lie inside the picture.
 */
#pragma once
// A PNG reader for the tests of what the host encodes, independent of the writer: zlib's own
// inflate (which checks the Adler-32) and every chunk's CRC.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "support/http.h"

namespace quorvex {

struct PngPixel {
  int r, g, b, a;
};

inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Reads back a PNG of 8-bit RGB or RGBA rows with filter type 0 or 2, checking every chunk's CRC
// and the zlib stream (inflate checks its Adler-32).
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  Bytes pixels;
  Bytes icc;
  PngPixel at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * channels;
    // RGB pictures have no alpha byte, so they read as fully opaque.
    return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
  }
};

inline std::optional<DecodedPng> decode_png(const Bytes& png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  DecodedPng out;
  Bytes idat;
  bool ended = false;
  for (std::size_t at = 8; at < png.size();) {
    if (at + 12 > png.size()) return std::nullopt;
    const std::uint32_t length = be32(&png[at]);
    if (at + 12 + length > png.size()) return std::nullopt;
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const std::uint8_t* data = &png[at + 8];
    // The CRC covers the four type bytes and the data but not the length field, hence length + 4.
    if (crc32(0, &png[at + 4], length + 4) != be32(data + length)) return std::nullopt;
    if (type == "IHDR") {
      out.width = be32(data);
      out.height = be32(data + 4);
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6)) return std::nullopt;
      out.channels = data[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The IDAT chunks together form one zlib stream, so they are joined before inflating.
      idat.insert(idat.end(), data, data + length);
    } else if (type == "iCCP") {
      const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, length));
      if (!nul) return std::nullopt;
      const std::size_t packed_at = static_cast<std::size_t>(nul - data) + 2;
      out.icc.resize(1 << 20);
      uLongf size = out.icc.size();
      if (uncompress(out.icc.data(), &size, data + packed_at, length - packed_at) != Z_OK)
        return std::nullopt;
      out.icc.resize(size);
    } else if (type == "IEND") {
      // Stays false if bytes follow IEND, which refuses the file below.
      ended = at + 12 + length == png.size();
    }
    at += 12 + length;
  }
  if (!ended || out.channels == 0) return std::nullopt;
  const std::size_t row = std::size_t{out.width} * out.channels;
  // Each row carries a leading filter byte: 64 x 48 RGB gives (192 + 1) * 48 = 9264 bytes.
  Bytes raw((row + 1) * out.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size())
    return std::nullopt;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint8_t filter = raw[y * (row + 1)];
    if (filter != 0 && filter != 2) return std::nullopt;
    for (std::size_t x = 0; x < row; ++x) {
      std::uint8_t v = raw[y * (row + 1) + 1 + x];
      // Filter 2 stores the difference from the byte above, modulo 256: 250 + 10 gives 4. The row
      // above must already be restored, so rows go top to bottom; the first has none above and is
      // taken as is.
      if (filter == 2 && y > 0) v = static_cast<std::uint8_t>(v + out.pixels[(y - 1) * row + x]);
      out.pixels.push_back(v);
    }
  }
  return out;
}

}  // namespace quorvex
