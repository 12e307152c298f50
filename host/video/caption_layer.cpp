/*
 * Turns the bytes of a caption export into checked views of pixel bands and finds the span that
 * holds a given time. CaptionLayers::read passes bytes without the four-byte mark to
 * CaptionLayer::read as one layer; otherwise it goes through head, span table and layers in that
 * order, each step bounding the numbers the next one reads with. The pixels are not copied, so the
 * bytes must outlive the layers. span_at relies on the span order that the reading enforces.
 */
#include "video/caption_layer.h"

#include <algorithm>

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
  // Gives 64-bit values, so the sums and products made of them below do not wrap at 32 bits.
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
  // Too few and too many bytes are both refused. A layer 4 pixels wide with 2 rows needs 2 × 4 × 4
  // = 32 bytes after the head, 48 in all; one with no rows is just its head and passes with an
  // empty band.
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

namespace {

// Builds the number from its highest byte down: the bytes 01 02 00 00 give 0x0201, which is 513.
// It checks no bounds, so callers compare the length first.
std::uint64_t le(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

std::string unreadable(const std::string& why) {
  return "The caption layers are not readable: " + why + ".";
}

}  // namespace

Result<CaptionLayers> CaptionLayers::read(std::span<const std::uint8_t> bytes) {
  // No acceptable single layer starts with these bytes: read as its width they would be
  // 1,280,595,537, far over kMaxVideoSide.
  static constexpr std::uint8_t kMagic[4] = {'Q', 'V', 'T', 'L'};
  CaptionLayers set;
  // A single layer, from a page whose captions have no times: over the whole video.
  if (bytes.size() < 4 || !std::equal(kMagic, kMagic + 4, bytes.begin())) {
    QUORVEX_TRY(layer, CaptionLayer::read(bytes));
    set.layers.push_back(layer);
    set.spans.push_back({0, LayerSpan::kToTheEnd, 0});
    return set;
  }
  // 1. The head.
  if (bytes.size() < kHeadBytes)
    return fail(unreadable("it is " + std::to_string(bytes.size()) +
                           " bytes long, shorter than its " + std::to_string(kHeadBytes) +
                           "-byte head"));
  const std::uint64_t version = le(bytes, 4, 4), layers = le(bytes, 8, 4), spans = le(bytes, 12, 4);
  if (version != 1) return fail(unreadable("version " + std::to_string(version) + " is not known"));
  if (layers < 1 || layers > kMaxLayers)
    return fail(unreadable("it declares " + std::to_string(layers) + " layers (1 to " +
                           std::to_string(kMaxLayers) + " can be read)"));
  if (spans < 1 || spans > kMaxSpans)
    return fail(unreadable("it declares " + std::to_string(spans) + " spans (1 to " +
                           std::to_string(kMaxSpans) + " can be read)"));
  // 2. The spans: in time order, none empty, none overlapping, each naming a layer.
  const std::size_t table_end = kHeadBytes + spans * kSpanBytes;
  // The bound on spans keeps the table's end at 16 + 40000 × 24 = 960,016 or less. Past this
  // check, the reads in the loop below stay inside the bytes.
  if (bytes.size() < table_end)
    return fail(unreadable("its " + std::to_string(spans) + " spans are cut short"));
  std::vector<bool> shown(layers, false);
  set.spans.reserve(spans);
  for (std::size_t i = 0; i < spans; ++i) {
    const std::size_t at = kHeadBytes + i * kSpanBytes;
    LayerSpan span{le(bytes, at, 8), le(bytes, at + 8, 8),
                   static_cast<std::uint32_t>(le(bytes, at + 16, 4))};
    const std::string which = "span " + std::to_string(i + 1);
    if (le(bytes, at + 20, 4) != 0)
      return fail(unreadable(which + " has bytes set that must be 0"));
    if (span.end <= span.start) return fail(unreadable(which + " ends before it starts"));
    // Spans may touch: after one that ends at 5 the next may start at 5, as the end is exclusive.
    // A span that runs to the video's end can have no successor, since that one would need an end
    // past the largest 64-bit number.
    if (!set.spans.empty() && span.start < set.spans.back().end)
      return fail(unreadable(which + " starts before the one before it ends"));
    if (span.layer >= layers)
      return fail(unreadable(which + " names layer " + std::to_string(span.layer + 1) + " of " +
                             std::to_string(layers)));
    shown[span.layer] = true;
    set.spans.push_back(span);
  }
  // 3. The layers, each checked as a single one is, all of one size.
  std::size_t at = table_end;
  set.layers.reserve(layers);
  for (std::size_t i = 0; i < layers; ++i) {
    const std::string which = "layer " + std::to_string(i + 1);
    // The table check above and the length check below keep `at` from passing the end, so this
    // unsigned subtraction does not wrap.
    if (bytes.size() - at < CaptionLayer::kHeadBytes)
      return fail(unreadable(which + " is cut short"));
    const std::uint64_t width = le(bytes, at, 4), rows = le(bytes, at + 12, 4);
    // The head's own checks bound width and rows before the product is trusted.
    if (width > kMaxVideoSide || rows > kMaxVideoSide)
      return fail(unreadable(which + " is larger than any video this exports"));
    const std::size_t length = CaptionLayer::kHeadBytes + width * rows * 4;
    if (bytes.size() - at < length) return fail(unreadable(which + " is cut short"));
    // Cut to this layer's own length, because CaptionLayer::read refuses trailing bytes: 1920
    // pixels by 100 rows take 16 + 768,000. That call also checks the height and the band's top,
    // which this loop has not looked at.
    auto layer = CaptionLayer::read(bytes.subspan(at, length));
    if (!layer) return fail(which + ": " + layer.error());
    if (!set.layers.empty() &&
        (layer->width != set.layers[0].width || layer->height != set.layers[0].height))
      return fail(unreadable(which + " is not the size of layer 1"));
    if (!shown[i]) return fail(unreadable(which + " is shown by no span"));
    set.layers.push_back(*layer);
    at += length;
  }
  if (at != bytes.size())
    return fail(unreadable(std::to_string(bytes.size() - at) +
                           (bytes.size() - at == 1 ? " byte follows" : " bytes follow") +
                           " the last layer"));
  return set;
}

// With spans 0–10, 10–20 and 30–40 and a hint of 1, time 35 steps from the second span to the
// third and sets the hint to 2. Time 25 stops at the third, which starts later; the search then
// lands on the second, which has ended, so the answer is null and the hint stays 1. The pointer
// refers into `spans` and lasts only as long as that vector is unchanged.
const LayerSpan* CaptionLayers::span_at(std::uint64_t time, std::size_t* hint) const {
  auto holds = [&](std::size_t i) { return spans[i].start <= time && time < spans[i].end; };
  std::size_t from = hint ? std::min(*hint, spans.size()) : 0;
  // Frames come in time order: the last frame's span, or one of the next, nearly always holds.
  for (std::size_t i = from; i < spans.size() && spans[i].start <= time; ++i)
    if (holds(i)) return hint ? &spans[*hint = i] : &spans[i];
  // Reached when time has gone back before the hint, or falls in a gap. The only candidate is the
  // span just before the first one that starts after `time`.
  auto after = std::upper_bound(spans.begin(), spans.end(), time,
                                [](std::uint64_t t, const LayerSpan& s) { return t < s.start; });
  if (after == spans.begin()) return nullptr;
  const std::size_t i = static_cast<std::size_t>(after - spans.begin()) - 1;
  if (!holds(i)) return nullptr;
  if (hint) *hint = i;
  return &spans[i];
}

std::string layer_size_mismatch(long layer_width, long layer_height, long video_width,
                                long video_height) {
  return "The caption layer is " + std::to_string(layer_width) + " × " +
         std::to_string(layer_height) + " pixels, not the video's " + std::to_string(video_width) +
         " × " + std::to_string(video_height) + ".";
}

}  // namespace quorvex
