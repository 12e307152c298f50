#include "support/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/huge_pages.h"

namespace quorvex {

namespace {

// The largest stored deflate block.
constexpr std::size_t kStoredBlock = 65535;

int cores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void put_u32(Bytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// Appends one chunk: length, type, data, CRC of type and data.
void append_chunk(Bytes& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  const std::size_t at = out.size();
  out.resize(at + 12 + data.size());
  put_u32(out, at, static_cast<std::uint32_t>(data.size()));
  std::memcpy(out.data() + at + 4, type, 4);
  if (!data.empty()) std::memcpy(out.data() + at + 8, data.data(), data.size());
  const auto crc = crc32(0, out.data() + at + 4, static_cast<uInt>(4 + data.size()));
  put_u32(out, at + 8 + data.size(), static_cast<std::uint32_t>(crc));
}

// The "iCCP" chunk's data: a profile name, compression method 0, the zlib-compressed profile.
std::optional<Bytes> iccp_data(std::span<const std::uint8_t> icc) {
  static constexpr char kName[] = "ICC Profile";
  uLongf packed_size = compressBound(static_cast<uLong>(icc.size()));
  Bytes data(sizeof kName + 1 + packed_size);
  std::memcpy(data.data(), kName, sizeof kName);  // with its NUL
  data[sizeof kName] = 0;
  if (compress2(data.data() + sizeof kName + 1, &packed_size, icc.data(),
                static_cast<uLong>(icc.size()), Z_BEST_SPEED) != Z_OK)
    return std::nullopt;
  data.resize(sizeof kName + 1 + packed_size);
  return data;
}

// Writes the zlib stream of stored blocks that holds the filtered rows, straight into `out`.
class StoredDeflate {
 public:
  StoredDeflate(std::uint8_t* out, std::uint64_t raw_total) : out_(out), left_(raw_total) {
    *out_++ = 0x78;  // deflate, 32 KiB window
    *out_++ = 0x01;  // no preset dictionary, fastest; 0x7801 is a multiple of 31
  }
  static std::uint64_t size_for(std::uint64_t raw_total) {
    const std::uint64_t blocks =
        std::max<std::uint64_t>(1, (raw_total + kStoredBlock - 1) / kStoredBlock);
    return 2 + raw_total + 5 * blocks + 4;
  }
  void put(const std::uint8_t* data, std::size_t n) {
    adler_ = adler32(adler_, data, static_cast<uInt>(n));
    while (n > 0) {
      if (block_left_ == 0) start_block();
      const std::size_t k = std::min<std::size_t>(n, block_left_);
      std::memcpy(out_, data, k);
      out_ += k;
      data += k;
      n -= k;
      block_left_ -= k;
    }
  }
  void finish() {
    *out_++ = static_cast<std::uint8_t>(adler_ >> 24);
    *out_++ = static_cast<std::uint8_t>(adler_ >> 16);
    *out_++ = static_cast<std::uint8_t>(adler_ >> 8);
    *out_++ = static_cast<std::uint8_t>(adler_);
  }

 private:
  void start_block() {
    const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(left_, kStoredBlock));
    left_ -= length;
    *out_++ = left_ == 0 ? 1 : 0;  // BFINAL on the last block, BTYPE 00 (stored)
    *out_++ = static_cast<std::uint8_t>(length);
    *out_++ = static_cast<std::uint8_t>(length >> 8);
    *out_++ = static_cast<std::uint8_t>(~length);
    *out_++ = static_cast<std::uint8_t>(~length >> 8);
    block_left_ = length;
  }

  std::uint8_t* out_;
  std::uint64_t left_;  // raw bytes not yet given a block
  std::size_t block_left_ = 0;
  uLong adler_ = adler32(0, nullptr, 0);
};

// Below this many bytes of rows, a band is not worth a thread of its own.
constexpr std::uint64_t kMinBandBytes = 1u << 20;

struct DeflatedBand {
  Bytes bytes;      // raw deflate blocks
  uLong adler = 0;  // of the filtered rows they hold
  std::uint64_t raw_size = 0;
  bool ok = false;
};

// Deflates rows [first, last), each with filter type 2 (the difference to the row above), with
// run-length matches only: on a 4032 x 3024 photo that is 23 MB where unfiltered rows take
// 36.6 MB, and zlib's full search at its fastest level costs half as much again for little
// more. The blocks end on a byte boundary (the last band's end the stream), so that bands
// deflated side by side can follow each other; each starts without the previous band's
// history, which costs a photo's rows next to nothing. Never throws.
DeflatedBand deflate_band(const std::uint8_t* pixels, std::size_t row_bytes, std::size_t stride,
                          std::uint32_t first, std::uint32_t last, int level, bool final) {
  DeflatedBand band;
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return band;
  try {
    band.raw_size = std::uint64_t{last - first} * (1 + row_bytes);
    // The bound covers the end of a stream; a flush instead adds an empty stored block.
    band.bytes.reserve(deflateBound(&z, static_cast<uLong>(band.raw_size)) + 16);
    advise_huge_pages(band.bytes.data(), band.bytes.capacity());
    band.bytes.resize(band.bytes.capacity());
    z.next_out = band.bytes.data();
    z.avail_out = static_cast<uInt>(band.bytes.size());
    Bytes filtered(1 + row_bytes);
    filtered[0] = 2;  // Up
    band.adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (std::uint32_t y = first; y < last && ok; ++y) {
      const std::uint8_t* row = pixels + y * stride;
      if (y == 0) {
        std::memcpy(filtered.data() + 1, row, row_bytes);  // the row above the first is zeros
      } else {
        const std::uint8_t* above = row - stride;
        for (std::size_t x = 0; x < row_bytes; ++x)
          filtered[1 + x] = static_cast<std::uint8_t>(row[x] - above[x]);
      }
      band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
      z.next_in = filtered.data();
      z.avail_in = static_cast<uInt>(filtered.size());
      ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
    }
    band.ok = ok && deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH) == (final ? Z_STREAM_END : Z_OK) &&
              z.avail_in == 0;
    band.bytes.resize(z.total_out);
  } catch (...) {
    band.ok = false;
  }
  deflateEnd(&z);
  return band;
}

}  // namespace

Bytes encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, int channels, std::span<const std::uint8_t> icc, int level,
                 int threads) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(channels);
  const std::uint64_t raw_total = std::uint64_t{height} * (1 + row_bytes);

  Bytes out;
  //    Stored rows are written in place, so room for them all is made at once; deflated ones
  //    once their size is known.
  const std::size_t heads = 8 + 25 + 12 + 12 + (icc.empty() ? 0 : 512 + icc.size());
  out.reserve(heads +
              (level == 0 ? static_cast<std::size_t>(StoredDeflate::size_for(raw_total)) : 0));
  advise_huge_pages(out.data(), out.capacity());
  out.assign(std::begin(kSignature), std::end(kSignature));

  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 8;                      // bits per channel
  header[9] = channels == 4 ? 6 : 2;  // RGBA or RGB; compression, filter, interlace all 0
  append_chunk(out, "IHDR", header);
  if (!icc.empty())
    if (auto data = iccp_data(icc)) append_chunk(out, "iCCP", *data);

  // The pixel data. Stored: written in place, every row filter type 0 (none) and its bytes.
  const std::size_t at = out.size();
  std::uint64_t idat_size = 0;
  if (level == 0) {
    static constexpr std::uint8_t kNoFilter = 0;
    idat_size = StoredDeflate::size_for(raw_total);
    out.resize(at + 12 + static_cast<std::size_t>(idat_size));
    StoredDeflate deflate(out.data() + at + 8, raw_total);
    for (std::uint32_t y = 0; y < height; ++y) {
      deflate.put(&kNoFilter, 1);
      deflate.put(pixels + y * stride, row_bytes);
    }
    deflate.finish();
  } else {
    // Deflated, in bands of rows side by side (see deflate_band), one after the other in a
    // zlib stream whose checksum is put together from theirs.
    const std::uint64_t raw_band_rows = std::max<std::uint64_t>(1, kMinBandBytes / (1 + row_bytes));
    const auto bands = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        height / raw_band_rows, 1, static_cast<std::uint64_t>(threads > 0 ? threads : cores())));
    std::vector<DeflatedBand> parts(bands);
    const auto run = [&](std::uint32_t i) {
      parts[i] = deflate_band(pixels, row_bytes, stride, height * i / bands,
                              height * (i + 1) / bands, level, i + 1 == bands);
    };
    std::vector<std::thread> helpers;
    for (std::uint32_t i = 1; i < bands; ++i) {
      try {
        helpers.emplace_back(run, i);
      } catch (const std::system_error&) {  // no thread to be had: this one does it
        run(i);
      }
    }
    run(0);
    for (auto& helper : helpers) helper.join();
    idat_size = 2 + 4;
    for (const auto& part : parts) {
      if (!part.ok) throw std::bad_alloc();
      idat_size += part.bytes.size();
    }
    out.reserve(at + 12 + static_cast<std::size_t>(idat_size) + 12);
    advise_huge_pages(out.data(), out.capacity());
    out.resize(at + 12 + static_cast<std::size_t>(idat_size));
    std::uint8_t* to = out.data() + at + 8;
    *to++ = 0x78;  // deflate, 32 KiB window
    *to++ = 0x01;  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    uLong adler = adler32(0, nullptr, 0);
    for (const auto& part : parts) {
      std::memcpy(to, part.bytes.data(), part.bytes.size());
      to += part.bytes.size();
      adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.raw_size));
    }
    for (int shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<std::uint8_t>(adler >> shift);
  }
  put_u32(out, at, static_cast<std::uint32_t>(idat_size));
  std::memcpy(out.data() + at + 4, "IDAT", 4);
  const auto crc = crc32(0, out.data() + at + 4, static_cast<uInt>(4 + idat_size));
  put_u32(out, at + 8 + static_cast<std::size_t>(idat_size), static_cast<std::uint32_t>(crc));

  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace quorvex
