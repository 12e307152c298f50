/*
 * Covers small text helpers along with header lookup, command name splitting and random hex
 * strings. The text rules are deliberately byte-based and limited to ASCII, so results don't
 * depend on a locale or on decoding UTF-8.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include "support/command_name.h"
#include "support/http.h"
#include "support/random.h"

namespace quorvex {
namespace {

// The unequal pairs at the end each differ by just 0x20, as "A" and "a" do, so folding by that bit
// without checking for a letter would wrongly match them.
TEST(Text, ComparesAndLowersAsciiOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"RANGE", "range", true},
      {"", "", true},
      {"range", "ranges", false},
      {"a", "b", false},
      // Only ASCII letters fold: "É" (C3 89) and "é" (C3 A9) differ, as "[" and "{" do.
      {"\xC3\x89", "\xC3\xA9", false},
      {"[", "{", false},
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(ascii_lower("Photo.JPG"), "photo.jpg");
  EXPECT_EQ(ascii_lower("\xC3\x89[Z]@"), "\xC3\x89[z]@");
}

// CR and LF are not blanks: in " \r\n x" trimming stops at the CR.
TEST(Text, TrimsOnlySpacesAndTabs) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"  close\t", "close"}, {"\t\t", ""}, {"", ""}, {"a b", "a b"}, {" \r\n x", "\r\n x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.in), c.out) << c.in;
}

TEST(Text, PlainHeaderValuesAreVisibleAsciiSpacesAndTabs) {
  struct Case {
    std::string_view value;
    bool plain;
  } cases[] = {
      {"bytes=0-1", true}, {"a\tb c", true},
      {"", true},          {"~", true},
      {"a\x7F", false},    {"a\r\nb", false},
      {"\xC3\xA9", false}, {std::string_view("a\0", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_header_value(c.value), c.plain) << c.value;
}

// With duplicates the earliest entry wins, whatever its case.
TEST(Text, FindsTheFirstHeaderOfANameInAnyCase) {
  const std::vector<Header> headers{{"Range", "first"}, {"RANGE", "second"}, {"Host", "h"}};
  EXPECT_EQ(find_header(headers, "range"), "first");
  EXPECT_EQ(find_header(headers, "HOST"), "h");
  EXPECT_FALSE(find_header(headers, "Origin"));
  EXPECT_FALSE(find_header({}, "Range"));
}

TEST(CommandName, SplitsPluginNamesIntoGroupAndCommand) {
  // The prefix is case-sensitive and the first "|" splits, so "plugin:a|b|c" gives the command
  // "b|c". Without a "|" the command is empty, yet the name still counts as a plugin's.
  struct Case {
    std::string_view name;
    bool plugin;
    std::string_view group, command;
  } cases[] = {
      {"plugin:fs|stat", true, "fs", "stat"}, {"plugin:fs|", true, "fs", ""},
      {"plugin:fs", true, "fs", ""},          {"plugin:|stat", true, "", "stat"},
      {"plugin:a|b|c", true, "a", "b|c"},     {"stat", false, "", ""},
      {"Plugin:fs|stat", false, "", ""},      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto parts = split_command_name(c.name);
    ASSERT_EQ(parts.has_value(), c.plugin) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->group, c.group) << c.name;
    EXPECT_EQ(parts->command, c.command) << c.name;
  }
}

TEST(Random, HexIsLowerCaseOfTheAskedLengthAndNeverRepeats) {
  // The count is in bytes, each giving two digits; zero gives an empty string, not a failure.
  for (std::size_t count : {0u, 1u, 8u, 32u}) {
    const auto hex = random_hex(count);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->size(), 2 * count);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos) << *hex;
  }
  // With 256 random bits a chance match is negligible.
  EXPECT_NE(random_hex(32), random_hex(32));
}

}  // namespace
}  // namespace quorvex
