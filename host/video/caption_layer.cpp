#include "video/caption_layer.h"

#include "video/video_export.h"

namespace quorvex {

namespace {

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " × " + std::to_string(height) + " pixels";
}

}  // namespace

Result<CaptionLayer> CaptionLayer::read(std::span<const std::uint8_t> bytes) {
  // 1. The head: width, height, band top, band rows.
  if (bytes.size() < kHeadBytes)
    return fail("The caption layer is not readable: it is " + std::to_string(bytes.size()) +
                " bytes long, shorter than its " + std::to_string(kHeadBytes) + "-byte head.");
  auto le32 = [&](std::size_t at) -> std::uint64_t {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
           (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
  };
  const std::uint64_t width = le32(0), height = le32(4), top = le32(8), rows = le32(12);
  // 2. The sides: what a video this exports can have. From here on nothing can overflow: the
  //    band holds at most 8192 × 8192 pixels.
  if (width == 0 || height == 0)
    return fail("The caption layer is " + size_text(width, height) + ": it holds no picture.");
  if (width > kMaxVideoSide || height > kMaxVideoSide)
    return fail("The caption layer is " + size_text(width, height) +
                ": larger than any video this exports (at most " + std::to_string(kMaxVideoSide) +
                " on a side).");
  // 3. The band within the rows.
  if (top > height || rows > height - top)
    return fail("The caption layer is not readable: its painted rows " + std::to_string(top) +
                " to " + std::to_string(top + rows) + " go past its " + std::to_string(height) +
                " rows.");
  // 4. Exactly the band's pixels after the head.
  const std::uint64_t expected = rows * width * 4, held = bytes.size() - kHeadBytes;
  if (held != expected)
    return fail("The caption layer is not readable: it holds " + std::to_string(held) +
                " bytes of pixels, where its " + std::to_string(rows) + " rows of " +
                std::to_string(width) + " take " + std::to_string(expected) + ".");
  CaptionLayer layer;
  layer.width = static_cast<int>(width);
  layer.height = static_cast<int>(height);
  layer.band_top = static_cast<int>(top);
  layer.band_rows = static_cast<int>(rows);
  layer.band = bytes.subspan(kHeadBytes);
  return layer;
}

std::string layer_size_mismatch(long layer_width, long layer_height, long video_width,
                                long video_height) {
  return "The caption layer is " + std::to_string(layer_width) + " × " +
         std::to_string(layer_height) + " pixels, not the video's " + std::to_string(video_width) +
         " × " + std::to_string(video_height) + ".";
}

}  // namespace quorvex
