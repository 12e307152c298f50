#pragma once
// The caption layer of a video export as the page hands it over: a head of four little-endian
// 32-bit numbers (the layer's width and height, the first row its bars cover and how many rows
// they cover), then exactly those rows' pixels, top to bottom, each RGBA with 8 bits a channel
// and not premultiplied (as a canvas reads its pixels back). Every pixel outside that band is
// transparent. The page paints the layer at the video's upright size; the encoder turns the
// band into YUV rows as it is, with no picture format to decode in between.
#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace quorvex {

struct CaptionLayer {
  static constexpr std::size_t kHeadBytes = 16;

  int width = 0, height = 0;
  int band_top = 0, band_rows = 0;
  // band_rows × width × 4 bytes, in the bytes the layer was read from.
  std::span<const std::uint8_t> band;

  // Checks the page's bytes: a head, sides of 1 to kMaxVideoSide, the band within the height,
  // and exactly as many pixel bytes as the head declares. The layer (its band pointing into
  // `bytes`), or why it is refused, in the words the user reads. Reads the head only.
  static Result<CaptionLayer> read(std::span<const std::uint8_t> bytes);
};

// The refusal of a layer whose size is not the video's (upright) size.
std::string layer_size_mismatch(long layer_width, long layer_height, long video_width,
                                long video_height);

}  // namespace quorvex
