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
  for (std::uint32_t v : {width, height, top, rows})
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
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
  const Case cases[] = {
      {"a bar's rows", layer(1080, 1920, 914, 93, band(1080, 93)), 1080, 1920, 914, 93},
      {"no caption: no rows", layer(1080, 1920, 0, 0, 0), 1080, 1920, 0, 0},
      {"no rows, at the bottom", layer(640, 360, 360, 0, 0), 640, 360, 360, 0},
      {"every row", layer(3, 5, 0, 5, band(3, 5)), 3, 5, 0, 5},
      {"the last row", layer(3, 5, 4, 1, band(3, 1)), 3, 5, 4, 1},
      {"one pixel", layer(1, 1, 0, 1, 4), 1, 1, 0, 1},
      {"the largest sides", layer(8192, 8192, 8191, 1, band(8192, 1)), 8192, 8192, 8191, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = CaptionLayer::read(c.bytes);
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
  Bytes fifteen = layer(2, 2, 0, 0, 0);
  fifteen.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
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
  EXPECT_EQ(layer_size_mismatch(90, 160, 180, 320),
            "The caption layer is 90 × 160 pixels, not the video's 180 × 320.");
}

}  // namespace
}  // namespace quorvex
