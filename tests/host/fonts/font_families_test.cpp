#include "fonts/font_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace quorvex {
namespace {

using Families = std::vector<std::string>;

Families families(std::string_view text) {
  auto listed = font_families(text);
  EXPECT_TRUE(listed) << listed.error();
  return listed ? *listed : Families{};
}

bool has(const Families& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fonts the setup installs (DejaVu comes with the toolkits, Nimbus Sans with
// fonts-urw-base35) cover Latin; the test needs one of them.
TEST(FontFamilies, LatinTextIsCoveredByALatinFont) {
  const Families latin = families("a");
  EXPECT_TRUE(has(latin, "DejaVu Sans") || has(latin, "Nimbus Sans"))
      << ::testing::PrintToString(latin);
  // Every family that covers "Café" covers "a" too, and white space asks for nothing more.
  const Families cafe = families("Caf\xC3\xA9");
  for (const std::string& name : cafe) EXPECT_TRUE(has(latin, name)) << name;
  EXPECT_EQ(families(" Caf\xC3\xA9\t\n\xC2\xA0 "), cafe);
}

TEST(FontFamilies, NothingToDrawListsEveryScalableFamily) {
  const Families all = families("");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(families(" \t\r\n\xE3\x80\x80"), all);  // white space only, U+3000 among it
  EXPECT_EQ(families("\xEF\xB8\x8F"), all);         // a lone variation selector draws nothing
  for (const std::string& name : families("a")) EXPECT_TRUE(has(all, name)) << name;
}

TEST(FontFamilies, ListsSortedWithoutCaseEachOnceAndNoHiddenOnes) {
  const Families all = families("");
  EXPECT_LE(all.size(), kMaxFamilies);
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_LE(lower(all[i - 1]), lower(all[i])) << all[i - 1] << " / " << all[i];
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  for (const std::string& name : all) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), '.') << name;
    // The first family name of each font only: no list of them.
    EXPECT_EQ(name.find(','), std::string::npos) << name;
  }
}

// Adlam (U+1E900): a script no font installed here covers, unless one truly has it.
TEST(FontFamilies, AScriptNoFontCoversGivesNoneOrOnlyThoseThatHaveIt) {
  const Families adlam = families("\xF0\x9E\xA4\x80");
  for (const std::string& name : adlam) EXPECT_TRUE(has(families(""), name)) << name;
  // Together with Latin, only what covers both.
  for (const std::string& name : families("a\xF0\x9E\xA4\x80")) EXPECT_TRUE(has(adlam, name));
  // A private-use character no font has.
  EXPECT_TRUE(families("\xF3\xB0\x80\x80").empty());
}

TEST(FontFamilies, RefusesLongTextAndTextThatIsNotUtf8) {
  EXPECT_TRUE(font_families(std::string(kMaxFamilyTextBytes, 'a')));
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kMaxFamilyTextBytes + 1, 'a'), "the text is longer than 4096 bytes"},
      {"a\xFF", "the text is not valid UTF-8"},
      {"\xC3", "the text is not valid UTF-8"},             // cut short
      {"\xC0\xAF", "the text is not valid UTF-8"},         // overlong
      {"\xED\xA0\x80", "the text is not valid UTF-8"},     // a surrogate
      {"\xF4\x90\x80\x80", "the text is not valid UTF-8"}  // past U+10FFFF
  };
  for (const auto& [text, error] : cases) {
    auto listed = font_families(text);
    ASSERT_FALSE(listed) << text.size();
    EXPECT_EQ(listed.error(), error);
  }
}

}  // namespace
}  // namespace quorvex
