#include "pictures/heic_images.h"

#include <libheif/heif.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "pictures/hevc_decoder.h"

namespace quorvex {

namespace {

// Neither side of a picture may exceed this, whatever its pixel count (libheif checks it for
// every image it decodes, tiles of a grid included).
constexpr int kMaxSide = 16384;
// The compression of the PNG served in place of a HEIF picture. Measured in the real window with
// a 4032 x 3024 photo on a busy machine: WebKit takes a scheme answer 8 KiB per main-loop turn,
// and every megabyte cost the transfer and the web view's decoding some 50-100 ms; zlib's
// fastest level (23 MB instead of 36.6 MB stored, about 0.3 s of encoding split over the
// cores) saved more than it cost.
constexpr int kServedPngLevel = 1;
// The largest stored deflate block.
constexpr std::size_t kStoredBlock = 65535;

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// libheif loads its decoder plug-ins once per process; never undone, as the process keeps
// decoding until it ends.
void init_libheif() {
  static const bool ready = [] {
    heif_init(nullptr);
    use_parallel_hevc_decoder();
    return true;
  }();
  (void)ready;
}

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

void advise_huge_pages(void* data, std::size_t size) {
  // Smaller buffers gain nothing worth a system call.
  static constexpr std::size_t kWorthIt = 4u << 20;
  if (size < kWorthIt) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: from the first page boundary in the buffer to the last.
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(data);
  const std::size_t lead = (page - address % page) % page;
  if (size <= lead) return;
  const std::size_t length = (size - lead) / page * page;
  if (length > 0) (void)::madvise(static_cast<std::byte*>(data) + lead, length, MADV_HUGEPAGE);
}

bool is_heif_media_type(std::string_view type) {
  return type == "image/heif" || type == "image/heic" || type == "image/heif-sequence" ||
         type == "image/heic-sequence";
}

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
        height / raw_band_rows, 1,
        static_cast<std::uint64_t>(threads > 0 ? threads : hevc_decoding_threads())));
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

namespace {

// A cursor over big-endian box data that fails, instead of reading past the end.
struct BoxReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  bool ok = true;

  std::uint64_t read(int bytes) {
    if (!ok || data.size() - at < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | data[at++];
    return v;
  }
};

struct Box {
  std::string_view type;
  std::span<const std::uint8_t> body;
};

// The boxes in `data`, one after the other; stops at the first that does not fit.
std::vector<Box> boxes_in(std::span<const std::uint8_t> data) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (data.size() - at >= 8) {
    BoxReader r{data.subspan(at)};
    std::uint64_t size = r.read(4);
    const auto* type = reinterpret_cast<const char*>(data.data() + at + 4);
    r.read(4);
    if (size == 1)
      size = r.read(8);  // a 64-bit size follows
    else if (size == 0)
      size = data.size() - at;  // to the end
    if (!r.ok || size < r.at || size > data.size() - at) break;
    boxes.push_back({std::string_view(type, 4), data.subspan(at + r.at, size - r.at)});
    at += size;
  }
  return boxes;
}

}  // namespace

bool heif_structure_within(std::span<const std::uint8_t> file, const HeifStructureLimits& limits) {
  // 1. The top-level meta box (a full box: version and flags first) holds the item boxes.
  for (const Box& top : boxes_in(file)) {
    if (top.type != "meta" || top.body.size() < 4) continue;
    for (const Box& box : boxes_in(top.body.subspan(4))) {
      BoxReader r{box.body};
      const auto version = r.read(1);
      r.read(3);  // flags
      if (box.type == "iinf") {
        // 2. The item list: a 16-bit count in version 0, 32-bit after.
        if (r.read(version == 0 ? 2 : 4) > limits.max_items || !r.ok) return false;
      } else if (box.type == "iloc") {
        // 3. The item locations: sizes of the fields, then the count.
        r.read(2);
        if (r.read(version < 2 ? 2 : 4) > limits.max_items || !r.ok) return false;
      } else if (box.type == "iref") {
        // 4. The references: per box, the item it starts from, a count and that many items.
        std::uint64_t references = 0;
        for (const Box& ref :
             boxes_in(box.body.subspan(std::min<std::size_t>(4, box.body.size())))) {
          BoxReader refs{ref.body};
          refs.read(version == 0 ? 2 : 4);
          references += refs.read(2);
          if (!refs.ok || references > limits.max_references) return false;
        }
      }
    }
  }
  return true;
}

static std::optional<DecodedHeif> decode_primary_picture(std::span<const std::uint8_t> file,
                                                         const HeifLimits& limits) {
  // 0. A file declaring more items than any photo has is refused before libheif parses it.
  if (!heif_structure_within(file)) return std::nullopt;
  init_libheif();
  // 1. Parse the file's boxes and find its primary picture.
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return std::nullopt;
  heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
  //    A grid (a phone camera's usual layout) is decoded a tile per core.
  heif_context_set_max_decoding_threads(context.get(), hevc_decoding_threads());
  if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
          .code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok)
    return std::nullopt;
  std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);

  // 2. Refuse a picture larger than the limit before anything is decoded: both the size as
  //    stored and the size after the transforms count.
  const auto within = [&](int w, int h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
           std::uint64_t(w) * std::uint64_t(h) <= limits.max_pixels;
  };
  if (!within(heif_image_handle_get_width(handle.get()),
              heif_image_handle_get_height(handle.get())) ||
      !within(heif_image_handle_get_ispe_width(handle.get()),
              heif_image_handle_get_ispe_height(handle.get())))
    return std::nullopt;

  //    The coded picture may claim a larger size than the boxes do, and libheif would decode
  //    it whole: allocating anything beyond the boxes' size, give or take a 64-pixel coding
  //    block of padding, is refused instead, so a tiny file cannot unfold into a huge picture.
  //    (libheif refuses a side equal to its limit too, hence the second block.)
  const int side = std::max(heif_image_handle_get_ispe_width(handle.get()),
                            heif_image_handle_get_ispe_height(handle.get()));
  heif_context_set_maximum_image_size_limit(context.get(),
                                            std::min(kMaxSide, (side / 64 + 2) * 64));

  // 3. Decode to interleaved 8-bit RGB(A), transforms applied (libheif's default).
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return std::nullopt;
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 1;
  heif_image* raw_image = nullptr;
  if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                        options.get())
          .code != heif_error_Ok)
    return std::nullopt;
  std::shared_ptr<heif_image> image(raw_image, ImageFree());
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  if (!pixels || !within(width, height) ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
      stride < width * channels)
    return std::nullopt;

  // 4. Keep the picture's colours: its ICC profile goes along.
  Bytes icc;
  if (heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_prof ||
      heif_image_handle_get_color_profile_type(handle.get()) == heif_color_profile_type_rICC) {
    icc.resize(heif_image_handle_get_raw_color_profile_size(handle.get()));
    if (icc.empty() ||
        heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code != heif_error_Ok)
      icc.clear();
  }

  DecodedHeif decoded;
  decoded.image = std::move(image);
  decoded.pixels = pixels;
  decoded.stride = static_cast<std::size_t>(stride);
  decoded.width = static_cast<std::uint32_t>(width);
  decoded.height = static_cast<std::uint32_t>(height);
  decoded.channels = channels;
  decoded.icc = std::move(icc);
  return decoded;
}

std::optional<DecodedHeif> decode_heif(std::span<const std::uint8_t> file,
                                       const HeifLimits& limits) {
  try {
    return decode_primary_picture(file, limits);
  } catch (...) {  // out of memory
    return std::nullopt;
  }
}

std::optional<ConvertedPicture> encode_for_web_view(const DecodedHeif& decoded) {
  ConvertedPicture picture;
  picture.type = "image/png";
  picture.width = decoded.width;
  picture.height = decoded.height;
  try {
    picture.bytes = encode_png(decoded.pixels, decoded.width, decoded.height, decoded.stride,
                               decoded.channels, decoded.icc, kServedPngLevel);
  } catch (...) {
    return std::nullopt;
  }
  return picture;
}

std::optional<ConvertedPicture> convert_heif(std::span<const std::uint8_t> file,
                                             const HeifLimits& limits) {
  auto decoded = decode_heif(file, limits);
  if (!decoded) return std::nullopt;
  return encode_for_web_view(*decoded);
}

}  // namespace quorvex
