// The caption layers as the page hands them to the video export, a single layer or the timed
// set: whatever the bytes, CaptionLayers::read either refuses them with a reason or returns
// layers whose sides are within the export's cap, all of one size, each band exactly its rows'
// pixels within the bytes read (every byte of each is read here, so AddressSanitizer sees a
// band that reaches past them), and spans in time order, none empty, each naming a layer; and
// span_at finds, for any time, the one span that holds it. Seeds: fuzz/seeds/caption_layer/
// (a bar's band, no rows, every row, one pixel, a band cut short, timed sets).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "video/caption_layer.h"
#include "video/video_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto read = quorvex::CaptionLayers::read(bytes);
  if (!read) {
    if (read.error().empty()) std::abort();
    return 0;
  }
  const auto& set = *read;
  if (set.layers.empty() || set.spans.empty()) std::abort();
  unsigned sum = 0;
  for (const auto& l : set.layers) {
    if (l.width < 1 || l.height < 1 || l.width > quorvex::kMaxVideoSide ||
        l.height > quorvex::kMaxVideoSide)
      std::abort();
    if (l.width != set.layers[0].width || l.height != set.layers[0].height) std::abort();
    if (l.band_top < 0 || l.band_rows < 0 || l.band_top + l.band_rows > l.height) std::abort();
    if (l.band.size() != static_cast<std::size_t>(l.width) * l.band_rows * 4) std::abort();
    if (l.band.data() < data || l.band.data() + l.band.size() > data + size) std::abort();
    for (std::uint8_t b : l.band) sum += b;
  }
  // Used, so the reads stay.
  if (sum == 0xFFFFFFFFu) std::abort();
  std::size_t hint = 0;
  for (std::size_t i = 0; i < set.spans.size(); ++i) {
    const auto& s = set.spans[i];
    if (s.end <= s.start || s.layer >= set.layers.size()) std::abort();
    if (i > 0 && s.start < set.spans[i - 1].end) std::abort();
    // Its first and last instants are its own, searched from any hint.
    if (set.span_at(s.start, &hint) != &s || set.span_at(s.end - 1) != &s) std::abort();
    if (s.start > 0 && set.span_at(s.start - 1) == &s) std::abort();
  }
  return 0;
}
