/*
 * Checks how a caption picture, or a timed series of them, is read from raw bytes, and what
 * message comes back when the bytes are refused. Helpers build the input field by field: one
 * writes a single layer, the other wraps several of those behind a shared head and a table of time
 * spans. Tables of named cases then go through the reader, accepted ones compared by value and
 * refused ones by their exact text. A successful read points into the buffer it was given, so the
 * tests keep that buffer in a named variable for as long as they look at the result.
 */
#include "video/caption_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A head (width, height, band top, band rows, little-endian) and `pixel_bytes` bytes after it,
// each the low byte of its offset, so that a band read from the wrong place shows.
Bytes layer(std::uint32_t width, std::uint32_t height, std::uint32_t top, std::uint32_t rows,
            std::size_t pixel_bytes) {
  Bytes bytes;
  // The lowest byte goes first: a width of 1080 (0x438) is written as 38 04 00 00. Four fields of
  // four bytes make the 16-byte head.
  for (std::uint32_t v : {width, height, top, rows})
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  // The pattern starts again after 256 bytes, as the cast keeps only the low byte.
  for (std::size_t i = 0; i < pixel_bytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return bytes;
}

// The band's bytes for `rows` rows of `width` pixels.
constexpr std::size_t band(std::size_t width, std::size_t rows) { return width * rows * 4; }

TEST(CaptionLayerRead, TakesWhatThePageSends) {
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height, top, rows;
  };
  // The edges of what is accepted. A band may start at the height itself as long as it has no rows
  // (360 of 360), and may end exactly there (4 + 1 = 5). A side of 8192 is still allowed; the
  // refusals below start at 8193.
  const Case cases[] = {
      {"a bar's rows", layer(1080, 1920, 914, 93, band(1080, 93)), 1080, 1920, 914, 93},
      {"no caption: no rows", layer(1080, 1920, 0, 0, 0), 1080, 1920, 0, 0},
      {"no rows, at the bottom", layer(640, 360, 360, 0, 0), 640, 360, 360, 0},
      {"every row", layer(3, 5, 0, 5, band(3, 5)), 3, 5, 0, 5},
      {"the last row", layer(3, 5, 4, 1, band(3, 1)), 3, 5, 4, 1},
      {"one pixel", layer(1, 1, 0, 1, 4), 1, 1, 0, 1},
      {"the largest sides", layer(8192, 8192, 8191, 1, band(8192, 1)), 8192, 8192, 8191, 1},
  };
  // By reference, since the pointer check below compares against this case's own buffer; a copy
  // would also have to outlive the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = CaptionLayer::read(c.bytes);
    // The assertion leaves the test on a refusal, so the lines below never dereference a result
    // that holds only an error.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    EXPECT_EQ(read->band_top, c.top);
    EXPECT_EQ(read->band_rows, c.rows);
    // The band is the bytes after the head, where they are: nothing copied.
    EXPECT_EQ(read->band.data(), c.bytes.data() + CaptionLayer::kHeadBytes);
    EXPECT_EQ(read->band.size(), band(c.width, c.rows));
  }
}

TEST(CaptionLayerRead, RefusesWhatCannotBeIt) {
  // A 2 × 2 layer without rows is complete at 16 bytes, so dropping one leaves the length as its
  // only fault.
  Bytes fifteen = layer(2, 2, 0, 0, 0);
  fifteen.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  // Several cases also fix which check speaks first. The PNG's first eight bytes are taken as the
  // two sides: 89 50 4E 47 gives 0x474E5089, or 1196314761. The head of all ones is refused for
  // its sides before its band is looked at. In the wrapping case 2 + 4294967295 is 4294967297,
  // which 32 bits would cut to 1, a value that passes as within 10 rows. The pixel counts must
  // match exactly: 3 rows of 4 pixels take 48 bytes, so 47 and 49 are both refused.
  const Case cases[] = {
      {"nothing",
       {},
       "The caption layer is not readable: it is 0 bytes long, shorter than its "
       "16-byte head."},
      {"a head cut short", fifteen,
       "The caption layer is not readable: it is 15 bytes long, shorter than its 16-byte head."},
      {"a PNG",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
        'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 6, 0,  0,   0},
       "The caption layer is 1196314761 × 169478669 pixels: larger than any video this exports "
       "(at most 8192 on a side)."},
      {"no width", layer(0, 1920, 0, 0, 0),
       "The caption layer is 0 × 1920 pixels: it holds no picture."},
      {"no height", layer(1080, 0, 0, 0, 0),
       "The caption layer is 1080 × 0 pixels: it holds no picture."},
      {"too wide", layer(8193, 16, 0, 0, 0),
       "The caption layer is 8193 × 16 pixels: larger than any video this exports (at most 8192 "
       "on a side)."},
      {"too tall", layer(16, 8193, 0, 0, 0),
       "The caption layer is 16 × 8193 pixels: larger than any video this exports (at most 8192 "
       "on a side)."},
      {"the largest head", layer(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0),
       "The caption layer is 4294967295 × 4294967295 pixels: larger than any video this exports "
       "(at most 8192 on a side)."},
      {"a band past the bottom", layer(4, 10, 8, 3, band(4, 3)),
       "The caption layer is not readable: its painted rows 8 to 11 go past its 10 rows."},
      {"a band starting below the picture", layer(4, 10, 11, 0, 0),
       "The caption layer is not readable: its painted rows 11 to 11 go past its 10 rows."},
      // top + rows wraps around in 32 bits: the check must not.
      {"a band that wraps around", layer(4, 10, 2, 0xFFFFFFFF, 0),
       "The caption layer is not readable: its painted rows 2 to 4294967297 go past its 10 rows."},
      {"a pixel short", layer(4, 10, 2, 3, band(4, 3) - 1),
       "The caption layer is not readable: it holds 47 bytes of pixels, where its 3 rows of 4 "
       "take 48."},
      {"a byte over", layer(4, 10, 2, 3, band(4, 3) + 1),
       "The caption layer is not readable: it holds 49 bytes of pixels, where its 3 rows of 4 "
       "take 48."},
      {"the whole picture sent for a band", layer(4, 10, 2, 3, band(4, 10)),
       "The caption layer is not readable: it holds 160 bytes of pixels, where its 3 rows of 4 "
       "take 48."},
      {"pixels after an empty band", layer(4, 10, 0, 0, 4),
       "The caption layer is not readable: it holds 4 bytes of pixels, where its 0 rows of 4 take "
       "0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = CaptionLayer::read(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(CaptionLayerRead, NamesBothSizesWhenTheyDiffer) {
  // The layer's size comes first and the video's second; swapped arguments would give a message
  // that blames the wrong one.
  EXPECT_EQ(layer_size_mismatch(90, 160, 180, 320),
            "The caption layer is 90 × 160 pixels, not the video's 180 × 320.");
}

// ---- timed layers ---------------------------------------------------------------------------

struct Span {
  // The start belongs to the span and the end does not, so one span may start at the very time
  // another ends.
  std::uint64_t start, end;
  // Counts from 0, while the refusal messages count from 1: an index of 1 with a single layer is
  // reported as "layer 2 of 1".
  std::uint32_t layer;
  // Must be 0 in an accepted table; the default lets a row leave it out, and one refusal case sets
  // it to 7.
  std::uint32_t reserved = 0;
};

// "QVTL", a version, the counts (as given, so that wrong ones can be written), the spans and
// the layers' bytes.
Bytes timed(std::uint32_t version, std::uint32_t layers, std::uint32_t spans,
            const std::vector<Span>& table, const std::vector<Bytes>& bodies) {
  // These letters cannot begin an acceptable single layer: read as a little-endian width they are
  // 0x4C545651, far above the limit of 8192.
  Bytes bytes = {'Q', 'V', 'T', 'L'};
  // Writes the low `count` bytes of the value, lowest first, so one helper serves both the 4-byte
  // and the 8-byte fields.
  auto put = [&](std::uint64_t v, int count) {
    for (int b = 0; b < count; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  };
  put(version, 4);
  put(layers, 4);
  put(spans, 4);
  // A row takes 8 + 8 + 4 + 4 = 24 bytes. Writing it by field keeps the layout independent of the
  // host's byte order and struct padding.
  for (const Span& s : table) {
    put(s.start, 8);
    put(s.end, 8);
    put(s.layer, 4);
    put(s.reserved, 4);
  }
  // The bodies follow one another with no length or padding between them, so the start of a layer
  // depends on the head before it: 16 bytes plus width × rows × 4.
  for (const Bytes& body : bodies) bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

constexpr std::uint64_t kEnd = LayerSpan::kToTheEnd;

TEST(CaptionLayersRead, TakesASingleLayerAsOneOverTheWholeVideo) {
  const Bytes one = layer(4, 6, 1, 2, band(4, 2));
  auto read = CaptionLayers::read(one);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->layers.size(), 1u);
  EXPECT_EQ(read->layers[0].band.data(), one.data() + CaptionLayer::kHeadBytes);
  // The caller gets the same shape for both kinds of input: a lone layer comes with a span made
  // for it, from 0 to the end.
  ASSERT_EQ(read->spans.size(), 1u);
  EXPECT_EQ(read->spans[0].start, 0u);
  EXPECT_EQ(read->spans[0].end, kEnd);
  // Its own refusals stay its own.
  EXPECT_EQ(CaptionLayers::read(layer(0, 6, 0, 0, 0)).error(),
            "The caption layer is 0 × 6 pixels: it holds no picture.");
}

TEST(CaptionLayersRead, TakesLayersWithTheirSpans) {
  // The three share one size, 4 × 6, as layers in one set must. Their bodies take 48, 16 and 32
  // bytes; the middle one has no painted rows and is a head alone.
  const Bytes a = layer(4, 6, 1, 2, band(4, 2)), b = layer(4, 6, 0, 0, 0),
              c = layer(4, 6, 5, 1, band(4, 1));
  // A shown twice (A, B, A), a gap before C, and C to the end.
  const Bytes bytes =
      timed(1, 3, 4, {{0, 10, 0}, {10, 20, 1}, {20, 30, 0}, {40, kEnd, 2}}, {a, b, c});
  auto read = CaptionLayers::read(bytes);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->layers.size(), 3u);
  EXPECT_EQ(read->layers[2].band_top, 5);
  // The bands point into the bytes, after the table and the layers before them.
  EXPECT_EQ(read->layers[0].band.data(), bytes.data() + 16 + 4 * 24 + 16);
  // The head and four spans take 16 + 96 = 112 bytes, which puts the first band at 128. The third
  // layer starts at 112 + 48 + 16 = 176, so its band is at 192.
  EXPECT_EQ(read->layers[2].band.data(), bytes.data() + 16 + 4 * 24 + a.size() + b.size() + 16);
  struct Probe {
    std::uint64_t time;
    int layer;  // -1: none
  };
  // The times sit on both sides of each change: 9 still shows layer 0 and 10 already shows layer
  // 1, while 30 and 39 are the first and last times of the gap.
  for (const Probe& p : std::vector<Probe>{{0, 0},
                                           {9, 0},
                                           {10, 1},
                                           {19, 1},
                                           {20, 0},
                                           {29, 0},
                                           {30, -1},
                                           {39, -1},
                                           {40, 2},
                                           {kEnd - 1, 2}}) {
    SCOPED_TRACE(p.time);
    // With no hint, a hint from the start, and a hint from far ahead (a seek back).
    for (std::size_t start_hint : {std::size_t{0}, std::size_t{3}}) {
      // A fresh copy for each lookup, as the call gets a pointer through which it can change the
      // hint. The value 3 is the index of the last of the four spans.
      std::size_t hint = start_hint;
      const LayerSpan* span = read->span_at(p.time, &hint);
      // A null span means nothing is shown at that time, which the probes write as -1.
      EXPECT_EQ(span ? static_cast<int>(span->layer) : -1, p.layer);
    }
    const LayerSpan* span = read->span_at(p.time);
    EXPECT_EQ(span ? static_cast<int>(span->layer) : -1, p.layer);
  }
}

TEST(CaptionLayersRead, RefusesWhatCannotBeThem) {
  const Bytes a = layer(4, 6, 1, 2, band(4, 2)), b = layer(4, 6, 0, 0, 0);
  Bytes trailing = timed(1, 1, 1, {{0, 5, 0}}, {a});
  trailing.push_back(0);
  // The letters are complete, so these 7 bytes are refused as a timed set and not as a single
  // layer.
  Bytes short_head = {'Q', 'V', 'T', 'L', 1, 0, 0};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const std::string no = "The caption layers are not readable: ";
  // The counts are judged before the table is read: 40001 spans are refused for their number
  // although none is written. The case with spans cut short leaves out the layer on purpose, since
  // its 48 bytes would otherwise fill the missing 24-byte row. A refusal from a layer's own head
  // keeps its wording behind "layer 1: " and so goes without the shared prefix.
  const Case cases[] = {
      {"a head cut short", short_head, no + "it is 7 bytes long, shorter than its 16-byte head."},
      {"another version", timed(2, 1, 1, {{0, 5, 0}}, {a}), no + "version 2 is not known."},
      {"no layer", timed(1, 0, 1, {{0, 5, 0}}, {}),
       no + "it declares 0 layers (1 to 20000 can be read)."},
      {"too many layers", timed(1, 20001, 1, {{0, 5, 0}}, {a}),
       no + "it declares 20001 layers (1 to 20000 can be read)."},
      {"no span", timed(1, 1, 0, {}, {a}), no + "it declares 0 spans (1 to 40000 can be read)."},
      {"too many spans", timed(1, 1, 40001, {}, {a}),
       no + "it declares 40001 spans (1 to 40000 can be read)."},
      {"spans cut short", timed(1, 1, 2, {{0, 5, 0}}, {}), no + "its 2 spans are cut short."},
      {"a span ending as it starts", timed(1, 1, 1, {{5, 5, 0}}, {a}),
       no + "span 1 ends before it starts."},
      {"a span ending before it starts", timed(1, 1, 1, {{6, 5, 0}}, {a}),
       no + "span 1 ends before it starts."},
      {"spans overlapping", timed(1, 1, 2, {{0, 10, 0}, {9, 20, 0}}, {a}),
       no + "span 2 starts before the one before it ends."},
      {"spans out of order", timed(1, 1, 2, {{10, 20, 0}, {0, 5, 0}}, {a}),
       no + "span 2 starts before the one before it ends."},
      {"a span after one to the end", timed(1, 1, 2, {{0, kEnd, 0}, {5, 6, 0}}, {a}),
       no + "span 2 starts before the one before it ends."},
      {"a span naming no layer", timed(1, 1, 1, {{0, 5, 1}}, {a}),
       no + "span 1 names layer 2 of 1."},
      {"reserved bytes set", timed(1, 1, 1, {{0, 5, 0, 7}}, {a}),
       no + "span 1 has bytes set that must be 0."},
      {"a layer shown by no span", timed(1, 2, 1, {{0, 5, 0}}, {a, b}),
       no + "layer 2 is shown by no span."},
      {"layers of two sizes", timed(1, 2, 2, {{0, 5, 0}, {5, 6, 1}}, {a, layer(4, 7, 0, 0, 0)}),
       no + "layer 2 is not the size of layer 1."},
      {"a layer missing", timed(1, 2, 2, {{0, 5, 0}, {5, 6, 1}}, {a}),
       no + "layer 2 is cut short."},
      {"a layer's rows cut short", timed(1, 1, 1, {{0, 5, 0}}, {layer(4, 6, 1, 2, 10)}),
       no + "layer 1 is cut short."},
      {"a layer's head refused", timed(1, 1, 1, {{0, 5, 0}}, {layer(4, 0, 0, 0, 0)}),
       "layer 1: The caption layer is 4 × 0 pixels: it holds no picture."},
      {"a layer declaring huge rows", timed(1, 1, 1, {{0, 5, 0}}, {layer(9000, 6, 0, 0, 0)}),
       no + "layer 1 is larger than any video this exports."},
      {"bytes after the last layer", trailing, no + "1 byte follows the last layer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = CaptionLayers::read(c.bytes);
    ASSERT_FALSE(read);
    // The whole text is compared, so a change of wording or of a limit in the reader has to be
    // made here as well.
    EXPECT_EQ(read.error(), c.message);
  }
}

}  // namespace
}  // namespace quorvex
