#include "support/byte_ranges.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace {

constexpr std::uint64_t kSize = 5'000'000;

struct ParseCase {
  std::string value;
  std::uint64_t size;
  // nullopt: the value is malformed.
  std::optional<std::vector<ByteRange>> expected;
};

const std::optional<std::vector<ByteRange>> kInvalid = std::nullopt;
std::optional<std::vector<ByteRange>> ranges(std::vector<ByteRange> r) { return r; }

TEST(ParseByteRanges, Table) {
  const ParseCase cases[] = {
      // The three forms.
      {"bytes=0-0", kSize, ranges({{0, 0}})},
      {"bytes=0-", kSize, ranges({{0, kSize - 1}})},
      {"bytes=100-199", kSize, ranges({{100, 199}})},
      {"bytes=-500", kSize, ranges({{kSize - 500, kSize - 1}})},
      {"bytes=4999999-", kSize, ranges({{kSize - 1, kSize - 1}})},
      // A last byte past the end is lowered; a suffix longer than the file is the whole file.
      {"bytes=10-99999999", kSize, ranges({{10, kSize - 1}})},
      {"bytes=-6000000", kSize, ranges({{0, kSize - 1}})},
      // Several items, in header order, overlaps kept; blanks trimmed, empty items skipped.
      {"bytes=0-0,10-19", kSize, ranges({{0, 0}, {10, 19}})},
      {"bytes=10-19,0-0,5-15", kSize, ranges({{10, 19}, {0, 0}, {5, 15}})},
      {"bytes= 0 - 0 ,\t10-19\t", kSize, ranges({{0, 0}, {10, 19}})},
      {"bytes=,0-1,,", kSize, ranges({{0, 1}})},
      // Items wholly past the end are dropped, the others kept.
      {"bytes=5000000-", kSize, ranges({})},
      {"bytes=5000000-5000001", kSize, ranges({})},
      {"bytes=-0", kSize, ranges({})},
      {"bytes=5000000-,0-9", kSize, ranges({{0, 9}})},
      // Past the end is judged before order: this item is dropped, not malformed.
      {"bytes=6000000-5000001", kSize, ranges({})},
      // No item at all.
      {"bytes=", kSize, ranges({})},
      {"bytes= , ", kSize, ranges({})},
      // An empty file: nothing lies within it, not even a suffix.
      {"bytes=-5", 0, ranges({})},
      {"bytes=0-", 0, ranges({})},
      // Malformed.
      {"bytes=100-50", kSize, kInvalid},
      {"bytes=abc", kSize, kInvalid},
      {"bytes=1", kSize, kInvalid},
      {"bytes=-", kSize, kInvalid},
      {"bytes=--5", kSize, kInvalid},
      {"bytes=+1-2", kSize, kInvalid},
      {"bytes=1-+2", kSize, kInvalid},
      {"bytes=1-2-3", kSize, kInvalid},
      {"bytes=1 2-3", kSize, kInvalid},
      {"bytes=0x10-20", kSize, kInvalid},
      {"bytes=0-0,abc", kSize, kInvalid},
      {"bytes=5000000-,100-50", kSize, kInvalid},
      {"items=0-1", kSize, kInvalid},
      {"Bytes=0-1", kSize, kInvalid},
      {" bytes=0-1", kSize, kInvalid},
      {"bytes 0-1", kSize, kInvalid},
      {"", kSize, kInvalid},
      // Overflow of either number, or of a suffix count.
      {"bytes=18446744073709551616-", kSize, kInvalid},
      {"bytes=0-18446744073709551616", kSize, kInvalid},
      {"bytes=-99999999999999999999", kSize, kInvalid},
      {"bytes=0-18446744073709551615", kSize, ranges({{0, kSize - 1}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("value: \"" + c.value + "\", size " + std::to_string(c.size));
    auto parsed = parse_byte_ranges(c.value, c.size);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_EQ(*parsed, *c.expected);
    }
  }
}

TEST(CapByteRanges, LowersOnlyLongRanges) {
  std::vector<ByteRange> r{{0, kSize - 1}, {10, 19}, {100, 100 + 1'023'999}, {7, 7 + 1'024'000}};
  cap_byte_ranges(r, 1'024'000);
  EXPECT_EQ(r, (std::vector<ByteRange>{
                   {0, 1'023'999}, {10, 19}, {100, 100 + 1'023'999}, {7, 7 + 1'023'999}}));
}

TEST(MultipartLayout, FramesEveryRangeAndCloses) {
  const std::vector<ByteRange> r{{0, 0}, {10, 19}};
  auto segments = layout_multipart_byteranges(r, kSize, "video/mp4", "ab01");
  ASSERT_EQ(segments.size(), 5u);
  EXPECT_EQ(std::get<std::string>(segments[0]),
            "\r\n--ab01\r\ncontent-type: video/mp4\r\ncontent-range: bytes 0-0/5000000\r\n\r\n");
  EXPECT_EQ(std::get<ByteRange>(segments[1]), (ByteRange{0, 0}));
  EXPECT_EQ(std::get<std::string>(segments[2]),
            "\r\n--ab01\r\ncontent-type: video/mp4\r\ncontent-range: bytes 10-19/5000000\r\n\r\n");
  EXPECT_EQ(std::get<ByteRange>(segments[3]), (ByteRange{10, 19}));
  EXPECT_EQ(std::get<std::string>(segments[4]), "\r\n--ab01--\r\n");
}

TEST(FormatBoundary, LowerCaseHexWithoutLeadingZeros) {
  const std::array<std::uint8_t, 5> bytes{0x00, 0x0f, 0x10, 0xab, 0xff};
  EXPECT_EQ(format_boundary(bytes), "0f10abff");
}

}  // namespace
}  // namespace quorvex
