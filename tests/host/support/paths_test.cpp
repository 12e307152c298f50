/*
 * Tables of literal paths pin down three textual rules: which paths hold a ".." component, how a
 * path divides into its last component and its parent, and which parts a component list keeps.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

// Only "/" separates components, so "a\\..\\b" is a single odd name.
TEST(Paths, DotDotIsAWholeComponentAnywhere) {
  struct Case {
    std::string_view path;
    bool dot_dot;
  } cases[] = {
      {"..", true},      {"../a", true},    {"/a/..", true},   {"/a/../b", true},
      {"a//../b", true}, {"/a/..b", false}, {"/a/b..", false}, {"/a/.../b", false},
      {"/a/./b", false}, {"", false},       {"/", false},      {"a\\..\\b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_dot_dot_component(c.path), c.dot_dot) << c.path;
}

TEST(Paths, LastComponentAndParentFolder) {
  // The cut falls at the last "/", so "/home/ann/" has an empty last component. No slash means no
  // parent, which is distinct from the parent "/".
  struct Case {
    std::string_view path;
    std::string_view last;
    std::optional<std::string_view> parent;
  } cases[] = {
      {"/home/ann/a.png", "a.png", "/home/ann"},
      {"/a.png", "a.png", "/"},
      {"a.png", "a.png", std::nullopt},
      {"dir/a.png", "a.png", "dir"},
      {"/home/ann/", "", "/home/ann"},
      {"/", "", "/"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(last_component(c.path), c.last) << c.path;
    EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
  }
}

TEST(Paths, ComponentsSkipEmptyAndDotParts) {
  using Parts = std::vector<std::string_view>;
  // ".." is kept for the caller to judge, not resolved.
  struct Case {
    std::string_view path;
    Parts parts;
  } cases[] = {
      {"/a/b", {"a", "b"}}, {"a//./b/", {"a", "b"}},       {"/", {}}, {"", {}},
      {"./..", {".."}},     {"/a/../b", {"a", "..", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_components(c.path), c.parts) << c.path;
}

}  // namespace
}  // namespace quorvex
