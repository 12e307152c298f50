#pragma once
// The caption layer of a video export as the page hands it over: a head of four little-endian
// 32-bit numbers (the layer's width and height, the first row its bars cover and how many rows
// they cover), then exactly those rows' pixels, top to bottom, each RGBA with 8 bits a channel
// and not premultiplied (as a canvas reads its pixels back). Every pixel outside that band is
// transparent. The page paints the layer at the video's upright size; the encoder turns the
// band into YUV rows as it is, with no picture format to decode in between.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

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

// A stretch of the video over which one layer shows: frames whose presentation time t (in
// nanoseconds of the stream's own time, as a player counts it) has start <= t < end.
struct LayerSpan {
  static constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t start = 0, end = kToTheEnd;
  std::uint32_t layer = 0;  // index into CaptionLayers::layers
};

// The caption layers of a video whose captions come and go: one layer for each set of captions
// on screen together, and the stretches of time each one shows over. The page sends them as
//
//   a 16-byte head: the bytes "QVTL", then little-endian 32-bit numbers: the version (1), the
//   number of layers L and the number of spans S;
//   S spans of 24 bytes: start and end (64-bit, nanoseconds; an end of 2^64 - 1 runs to the
//   video's end), the layer's index (32-bit) and 4 zero bytes; in time order, none
//   overlapping another, each at least one nanosecond long;
//   L layers one after the other, each as CaptionLayer reads it, all of one size, each shown
//   by at least one span.
//
// A frame within no span gets no caption. A single layer in CaptionLayer's own form (what the
// page sends when no caption has a time) reads as one layer over the whole video.
struct CaptionLayers {
  static constexpr std::size_t kHeadBytes = 16;
  static constexpr std::size_t kSpanBytes = 24;
  // Far more than any captioned video needs (a feature film has about 1,500 subtitles), and
  // few enough that the span table stays small.
  static constexpr std::uint32_t kMaxLayers = 20000;
  static constexpr std::uint32_t kMaxSpans = 40000;

  std::vector<CaptionLayer> layers;  // their bands pointing into the bytes read
  std::vector<LayerSpan> spans;

  static Result<CaptionLayers> read(std::span<const std::uint8_t> bytes);

  // The span that holds `time`, searched from `hint` (a span index, usually the last frame's)
  // onwards and then from the start; null when no span does.
  const LayerSpan* span_at(std::uint64_t time, std::size_t* hint = nullptr) const;
};

// The refusal of a layer whose size is not the video's (upright) size.
std::string layer_size_mismatch(long layer_width, long layer_height, long video_width,
                                long video_height);

}  // namespace quorvex
