/*
 * Checks percent coding and UTF-8 handling with tables of inputs and exact expected bytes.
 * Decoding is lenient: a malformed escape stays as text instead of failing. The UTF-8 cases tie
 * three views together, namely whether bytes are valid, what a lossy conversion makes of them, and
 * the length and code point of one sequence.
 */
#include "support/percent.h"

#include <gtest/gtest.h>

#include "support/utf8.h"

namespace quorvex {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Percent, DecodesEveryTwoDigitEscapeAndLeavesTheRest) {
  // A "%" without two hex digits is copied alone and scanning resumes at the next byte, so "%%41"
  // gives "%A". The NUL case needs an explicit length, since a view built from a literal stops at
  // NUL.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"%2Fhome%2fann", "/home/ann"},
      {"a%20b", "a b"},
      {"%41", "A"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g%41", "%4gA"},
      {"%%41", "%A"},
      {"100%", "100%"},
      {"%00", std::string_view("\0", 1)},
      {"%C3%A9", "\xC3\xA9"},
      {"%2525", "%25"},  // decoded once only
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(Percent, EncodesAsEncodeUriComponent) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"/home/ann/a b.png", "%2Fhome%2Fann%2Fa%20b.png"},
      {"-_.!~*'()", "-_.!~*'()"},
      {"?#&=+%", "%3F%23%26%3D%2B%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
    // Encoding must be undone exactly by one decode.
    EXPECT_EQ(percent_decode(percent_encode_component(c.in)), c.in) << c.in;
  }
}

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      // A truncated sequence is one maximal subpart: one replacement.
      {"a\xE2\x82", false, "a" + kFffd},
      // Overlong forms, surrogates and values past U+10FFFF: each byte on its own.
      {"\xC0\xAF", false, kFffd + kFffd},
      {"\xE0\x80\xAF", false, kFffd + kFffd + kFffd},
      {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},
      {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
      {"\xF5", false, kFffd},
      {"\x80x", false, kFffd + "x"},
      {"\xE2\x82x", false, kFffd + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, CodePointsOfValidSequences) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    char32_t code_point;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xEF\xBF\xBD", 3, U'\uFFFD'},
  };
  for (const auto& c : cases) {
    // Asserted, because the length is passed on to the code point call below.
    ASSERT_EQ(utf8_sequence(c.bytes, 0), c.length);
    EXPECT_EQ(utf8_code_point(c.bytes, 0, c.length), c.code_point);
  }
  // Zero means no valid sequence starts here: first the continuation byte is absent, then 0x28 is
  // not one.
  EXPECT_EQ(utf8_sequence("\xC3", 0), 0u);
  EXPECT_EQ(utf8_sequence("\xC3\x28", 0), 0u);
}

}  // namespace
}  // namespace quorvex
