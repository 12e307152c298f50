#include "support/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "png_decode.h"

namespace quorvex {
namespace {

TEST(PngEncoding, RoundTripsRowsStoredAndDeflated) {
  // 300 x 100 RGBA: 120,100 bytes of rows, so three stored blocks with rows split between them;
  // a stride wider than the row, whose padding must not leak into the picture.
  for (int level : {0, 1})
    for (int channels : {3, 4}) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", channels " << channels);
      const std::uint32_t width = 300, height = 100;
      const std::size_t stride = width * channels + 7;
      Bytes pixels(stride * height, 0xEE);
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width * channels; ++x)
          pixels[y * stride + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
      const Bytes icc = {1, 2, 3, 4, 5, 6, 7, 8};
      const auto png =
          decode_png(encode_png(pixels.data(), width, height, stride, channels, icc, level));
      ASSERT_TRUE(png);
      EXPECT_EQ(png->width, width);
      EXPECT_EQ(png->height, height);
      EXPECT_EQ(png->channels, channels);
      EXPECT_EQ(png->icc, icc);
      for (std::uint32_t y = 0; y < height; ++y)
        ASSERT_EQ(0, std::memcmp(&png->pixels[y * width * channels], &pixels[y * stride],
                                 width * channels))
            << "row " << y;
    }
  // One pixel: a single short block.
  const std::uint8_t one[] = {9, 8, 7};
  for (int level : {0, 1}) {
    const auto png = decode_png(encode_png(one, 1, 1, 3, 3, {}, level));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixels, Bytes({9, 8, 7}));
  }
}

TEST(PngEncoding, RowsDeflatedInBandsSideBySideMakeOneStream) {
  // 1000 x 1200 RGB: 3.6 MB of rows, enough for three bands of at least a megabyte, with
  // band borders falling mid-picture (the Up filter there needs the row above, from the other
  // band) and noise that keeps every band's blocks busy. Fewer threads than bands asked for,
  // and one, give the same picture.
  const std::uint32_t width = 1000, height = 1200;
  const std::size_t stride = width * 3;
  Bytes pixels(stride * height);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1103515245 + 12345;
    pixels[i] = static_cast<std::uint8_t>(i / stride + (noise >> 28));
  }
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const Bytes encoded = encode_png(pixels.data(), width, height, stride, 3, {}, 1, threads);
    EXPECT_LT(encoded.size(), pixels.size()) << "deflated";
    const auto png = decode_png(encoded);  // checks the CRC and, through inflate, the Adler-32
    ASSERT_TRUE(png);
    ASSERT_EQ(png->pixels.size(), pixels.size());
    EXPECT_TRUE(png->pixels == pixels);
  }
}

}  // namespace
}  // namespace quorvex
