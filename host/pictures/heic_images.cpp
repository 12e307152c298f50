#include "pictures/heic_images.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "pictures/hevc_decoder.h"
#include "support/png_writer.h"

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

}  // namespace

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
    picture.bytes =
        encode_png(decoded.pixels, decoded.width, decoded.height, decoded.stride, decoded.channels,
                   decoded.icc, kServedPngLevel, hevc_decoding_threads());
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
