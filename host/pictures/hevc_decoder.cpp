#include "pictures/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "pictures/heic_images.h"
#include "support/huge_pages.h"

namespace quorvex {

namespace {

// Past a handful of threads the wavefronts of a 12-megapixel photo keep no more of them busy.
constexpr int kMaxThreads = 8;
// Above the stock plug-in's 100, so that libheif picks this one.
constexpr int kPriority = 150;

// Pictures being decoded right now, across every context and thread.
std::atomic<int> decoding{0};

struct Decoder {
  de265_decoder_context* context = nullptr;
};

heif_error success() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

heif_error failure(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const char* plugin_name() { return "libde265 HEVC decoder, one thread per core"; }

int supports(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error new_decoder(void** out) {
  auto* decoder = new (std::nothrow) Decoder;
  if (!decoder) return failure("out of memory");
  decoder->context = de265_new_decoder();
  if (!decoder->context) {
    delete decoder;
    return failure("the HEVC decoder could not be made");
  }
  const int threads = decoding.fetch_add(1) == 0 ? hevc_decoding_threads() : 1;
  // Without its threads (they could not be started) libde265 decodes on the calling thread.
  (void)de265_start_worker_threads(decoder->context, threads);
  *out = decoder;
  return success();
}

void free_decoder(void* raw) {
  auto* decoder = static_cast<Decoder*>(raw);
  de265_free_decoder(decoder->context);  // joins its threads
  delete decoder;
  decoding.fetch_sub(1);
}

void set_strict_decoding(void* raw, int strict) {
  de265_set_parameter_bool(static_cast<Decoder*>(raw)->context,
                           DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, strict);
}

// libheif hands over the stream as NAL units, each after its length in 4 bytes, big-endian.
heif_error push_data(void* raw, const void* data, size_t size) {
  auto* decoder = static_cast<Decoder*>(raw);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (size_t at = 0; at < size;) {
    if (size - at < 4) return failure("a NAL unit's length is cut short");
    const std::uint32_t length = std::uint32_t{bytes[at]} << 24 |
                                 std::uint32_t{bytes[at + 1]} << 16 |
                                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    at += 4;
    if (length > size - at) return failure("a NAL unit runs past the data");
    if (de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr) !=
        DE265_OK)
      return failure("the HEVC decoder refused a NAL unit");
    at += length;
  }
  return success();
}

// A copy of a decoded picture's planes, as libheif takes them: YCbCr (or monochrome) in the
// picture's own chroma layout and bit depth.
heif_error copy_picture(const de265_image* picture, heif_image** out) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  heif_chroma layout;
  switch (chroma) {
    case de265_chroma_mono:
      layout = heif_chroma_monochrome;
      break;
    case de265_chroma_420:
      layout = heif_chroma_420;
      break;
    case de265_chroma_422:
      layout = heif_chroma_422;
      break;
    case de265_chroma_444:
      layout = heif_chroma_444;
      break;
    default:
      return failure("unknown chroma layout");
  }
  heif_image* image = nullptr;
  heif_error error = heif_image_create(
      de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
      chroma == de265_chroma_mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, layout,
      &image);
  if (error.code != heif_error_Ok) return error;
  static constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int planes = chroma == de265_chroma_mono ? 1 : 3;
  for (int c = 0; c < planes; ++c) {
    const int width = de265_get_image_width(picture, c);
    const int height = de265_get_image_height(picture, c);
    const int depth = de265_get_bits_per_pixel(picture, c);
    int from_stride = 0;
    const std::uint8_t* from = de265_get_image_plane(picture, c, &from_stride);
    if (!from || width <= 0 || height <= 0 || depth <= 0 || depth > 16) {
      heif_image_release(image);
      return failure("the decoded picture has no usable plane");
    }
    error = heif_image_add_plane(image, kChannels[c], width, height, depth);
    if (error.code != heif_error_Ok) {
      heif_image_release(image);
      return error;
    }
    int to_stride = 0;
    std::uint8_t* to = heif_image_get_plane(image, kChannels[c], &to_stride);
    advise_huge_pages(to, static_cast<std::size_t>(height) * static_cast<std::size_t>(to_stride));
    const std::size_t row = static_cast<std::size_t>(width) * ((depth + 7) / 8);
    for (int y = 0; y < height; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_stride,
                  from + static_cast<std::ptrdiff_t>(y) * from_stride, row);
  }
  *out = image;
  return success();
}

heif_error decode_image(void* raw, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(raw);
  *out = nullptr;
  if (de265_flush_data(decoder->context) != DE265_OK) return failure("the stream did not end");
  // Decode until the stream is used up; a still picture is one frame, and should there be
  // several, the last one counts (as with the stock plug-in).
  heif_image* picture = nullptr;
  int more = 0;
  do {
    more = 0;
    const de265_error status = de265_decode(decoder->context, &more);
    const de265_image* decoded = de265_get_next_picture(decoder->context);
    if (decoded) {
      heif_image* copy = nullptr;
      const heif_error error = copy_picture(decoded, &copy);
      de265_release_next_picture(decoder->context);
      if (error.code != heif_error_Ok) {
        if (picture) heif_image_release(picture);
        return error;
      }
      if (picture) heif_image_release(picture);
      picture = copy;
    }
    // A full picture buffer is emptied by taking a picture out; any other complaint ends it.
    if (status != DE265_OK && (status != DE265_ERROR_IMAGE_BUFFER_FULL || !decoded)) break;
  } while (more);
  if (!picture) return failure("no picture was decoded");
  *out = picture;
  return success();
}

const heif_decoder_plugin kPlugin = {
    .plugin_api_version = 3,
    .get_plugin_name = plugin_name,
    .init_plugin = nullptr,
    .deinit_plugin = nullptr,
    .does_support_format = supports,
    .new_decoder = new_decoder,
    .free_decoder = free_decoder,
    .push_data = push_data,
    .decode_image = decode_image,
    .set_strict_decoding = set_strict_decoding,
    .id_name = "libde265-threads",
};

}  // namespace

int hevc_decoding_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

void use_parallel_hevc_decoder() {
  static const bool registered = heif_register_decoder_plugin(&kPlugin).code == heif_error_Ok;
  (void)registered;
}

}  // namespace quorvex
