// The HEIC/HEIF conversion: whatever the bytes, it returns nothing or a well-formed PNG of the
// size it reports, within the pixel limit, and never crashes or hangs. Seeds: small files made
// with heif-enc (opaque, alpha, odd sizes), see fuzz/seeds/heic/.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "pictures/heic_images.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A lower limit than the product's keeps each run small; the checks are the same.
  const quorvex::HeifLimits limits{.max_file_bytes = 1 << 20, .max_pixels = 1 << 20};
  auto picture = quorvex::convert_heif(std::span(data, size), limits);
  if (!picture) return 0;
  const auto& png = picture->bytes;
  if (picture->type != "image/png" || png.size() < 8 + 25 || std::memcmp(&png[12], "IHDR", 4) != 0)
    std::abort();
  if (be32(&png[16]) != picture->width || be32(&png[20]) != picture->height) std::abort();
  if (picture->width == 0 || picture->height == 0 ||
      std::uint64_t{picture->width} * picture->height > limits.max_pixels)
    std::abort();
  // The pixel data inflates to exactly one filter byte and one row per line.
  const int channels = png[25] == 6 ? 4 : 3;
  const std::uint64_t raw_size =
      std::uint64_t{picture->height} * (1 + std::uint64_t{picture->width} * channels);
  std::size_t at = 8;
  while (at + 12 <= png.size() && std::memcmp(&png[at + 4], "IDAT", 4) != 0)
    at += 12 + be32(&png[at]);
  if (at + 12 > png.size()) std::abort();
  std::vector<std::uint8_t> raw(raw_size + 1);
  uLongf raw_length = raw.size();
  if (uncompress(raw.data(), &raw_length, &png[at + 8], be32(&png[at])) != Z_OK ||
      raw_length != raw_size)
    std::abort();
  return 0;
}
