// The caption layer as the page hands it to the video export: whatever the bytes,
// CaptionLayer::read either refuses them with a reason or returns a layer whose sides are within
// the export's cap and whose band is exactly its rows' pixels, in the bytes read (every byte of
// it is read here, so AddressSanitizer sees a band that reaches past them). Seeds:
// fuzz/seeds/caption_layer/ (a bar's band, no rows, every row, one pixel, a band cut short).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "video/caption_layer.h"
#include "video/video_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto layer = quorvex::CaptionLayer::read(bytes);
  if (!layer) {
    if (layer.error().empty()) std::abort();
    return 0;
  }
  const auto& l = *layer;
  if (l.width < 1 || l.height < 1 || l.width > quorvex::kMaxVideoSide ||
      l.height > quorvex::kMaxVideoSide)
    std::abort();
  if (l.band_top < 0 || l.band_rows < 0 || l.band_top + l.band_rows > l.height) std::abort();
  if (l.band.size() != static_cast<std::size_t>(l.width) * l.band_rows * 4) std::abort();
  if (l.band.data() != data + quorvex::CaptionLayer::kHeadBytes ||
      quorvex::CaptionLayer::kHeadBytes + l.band.size() != size)
    std::abort();
  unsigned sum = 0;
  for (std::uint8_t b : l.band) sum += b;
  // Used, so the reads stay.
  if (sum == 0xFFFFFFFFu) std::abort();
  return 0;
}
