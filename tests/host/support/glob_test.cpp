#include "support/glob.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

struct GlobCase {
  const char* pattern;
  const char* path;
  bool expected;
};

// The switches of the path scopes: case-sensitive, literal separator, literal leading dot.
constexpr GlobOptions kPaths{true, true, true};
// The local-media scope: the same, but ASCII letters fold.
constexpr GlobOptions kMedia{false, true, true};
// The defaults: the URL scope and window labels.
constexpr GlobOptions kPlain{};

void run_table(const GlobOptions& options, std::initializer_list<GlobCase> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.path, options), c.expected)
        << "pattern " << c.pattern << " path " << c.path;
}

TEST(Glob, WildcardsWithLiteralSeparatorAndDot) {
  run_table(kPaths, {
                        {"/a/b.txt", "/a/b.txt", true},
                        {"/a/b.txt", "/a/b.tx", false},
                        {"/a/b.txt", "/a/b.txtx", false},  // whole-path match
                        {"/a/?.txt", "/a/b.txt", true},
                        {"/a/?.txt", "/a/bb.txt", false},
                        {"/a?b", "/a/b", false},  // "?" never takes the separator
                        {"/a/*", "/a/b", true},
                        {"/a/*", "/a/b/c", false},  // "*" never takes the separator
                        {"/a/*", "/a/", true},
                        {"/a/*.png", "/a/x.y.png", true},
                        {"/a/*", "/a/.hidden", false},  // a wildcard never matches a leading dot
                        {"/a/.*", "/a/.hidden", true},  // the pattern spells the dot
                        {"/a/*.png", "/a/b.png", true},
                        {"/a/x*", "/a/x.hidden", true},  // a dot inside a name is no leading dot
                        {"/a/?hidden", "/a/.hidden", false},
                        {"/a/[.]hidden", "/a/.hidden", false},
                        {"/a/[a-c]", "/a/b", true},
                        {"/a/[a-c]", "/a/d", false},
                        {"/a/[!a-c]", "/a/d", true},
                        {"/a/[!a-c]", "/a/b", false},
                        {"/a[/]b", "/a/b", false},  // not even a set takes the separator
                        {"/a[!x]b", "/a/b", false},
                        {"/a/[]]", "/a/]", true},  // "]" first in a set is a member
                        {"/a/[!]]", "/a/x", true},
                        {"/a/[!]]", "/a/]", false},
                        {"/a/[a-]", "/a/-", true},  // a trailing "-" is a member
                        {"/A/B", "/a/b", false},    // case-sensitive
                    });
}

TEST(Glob, RecursiveWildcard) {
  run_table(kPaths,
            {
                {"/a/**", "/a/b", true},
                {"/a/**", "/a/b/c/d.png", true},
                {"/a/**", "/a", false},  // the folder itself is a separate entry
                {"/a/**", "/ab/c", false},
                {"/a/**", "/a/.git/config", false},  // "**" does not descend into hidden folders
                {"/a/**", "/a/b/.env", false},
                {"/a/**/c", "/a/c", true},  // zero folders
                {"/a/**/c", "/a/x/y/c", true},
                {"/a/**/c", "/a/x/y/d", false},
                {"/a/**/c", "/a/.x/c", false},
                {"/a/**/c", "/a/xc", false},
                {"**/c.png", "x/y/c.png", true},
                {"**/c.png", "c.png", true},
                {"**", "/any/thing", true},
                {"**", "/any/.thing", false},
                {"/a/.git/**", "/a/.git/config", true},
                {"/a/**/*.png", "/a/b/c.png", true},
                {"/a/**/*.png", "/a/b/c.jpg", false},
            });
}

TEST(Glob, CaseFoldingIsAsciiOnly) {
  run_table(kMedia, {
                        {"/Home/Ann/**", "/home/ann/pic.JPG", true},
                        {"/home/ann/[a-c].png", "/home/ann/B.PNG", true},
                        {"/home/ann/[A-C].png", "/home/ann/b.png", true},
                        {"/home/ann/[!a-c].png", "/home/ann/B.png", false},
                        {"/home/ann/é.png", "/home/ann/É.png", false},  // no folding beyond ASCII
                        {"/home/ann/é.png", "/home/ann/é.png", true},
                        {"/home/ann/?.png", "/home/ann/é.png",
                         true},  // "?" takes one character, not a byte
                    });
}

TEST(Glob, PlainOptionsLetWildcardsCrossSeparators) {
  run_table(kPlain, {
                        {"https://*", "https://example.com/a/b?c", true},
                        {"https://*", "http://example.com/", false},
                        {"mailto:*", "mailto:ann@example.com", true},
                        {"main", "main", true},
                        {"main", "Main", false},
                        {"main", "main2", false},
                        {"/a/*", "/a/b/.c", true},  // no dot rule, no literal separator
                    });
}

TEST(Glob, InvalidPatternsMatchNothing) {
  for (const char* pattern : {"/a/[bc", "/a/**b", "/a**", "***", "/a/b**/c", "["}) {
    EXPECT_FALSE(GlobPattern::compile(pattern).ok()) << pattern;
    EXPECT_FALSE(glob_match(pattern, "/a/bc", kPaths)) << pattern;
  }
}

TEST(Glob, EscapedPathsMatchOnlyThemselves) {
  const char* paths[] = {"/tmp/what?.png", "/tmp/star*.png", "/tmp/[draft].png", "/tmp/a]b[c",
                         "/tmp/[!x]",      "/tmp/**/x",      "/tmp/\\*"};
  for (const char* path : paths) {
    const std::string escaped = glob_escape(path);
    EXPECT_TRUE(glob_match(escaped, path, kPaths)) << escaped;
    EXPECT_TRUE(glob_match(escaped, path, kMedia)) << escaped;
  }
  EXPECT_EQ(glob_escape("/a/[b]*?.png"), "/a/[[]b[]][*][?].png");
  EXPECT_FALSE(glob_match(glob_escape("/tmp/what?.png"), "/tmp/whatX.png", kPaths));
  EXPECT_FALSE(glob_match(glob_escape("/tmp/star*.png"), "/tmp/starry.png", kPaths));
  EXPECT_FALSE(glob_match(glob_escape("/tmp/[draft].png"), "/tmp/d.png", kPaths));
  // An escaped folder followed by the recursive wildcard.
  EXPECT_TRUE(glob_match(glob_escape("/tmp/[x]") + "/**", "/tmp/[x]/y/z", kPaths));
  EXPECT_FALSE(glob_match(glob_escape("/tmp/[x]") + "/**", "/tmp/x/y", kPaths));
}

TEST(Glob, InvalidUtf8BytesMatchThemselves) {
  const std::string path = "/tmp/\xff\xfe.png";
  EXPECT_TRUE(glob_match(glob_escape(path), path, kPaths));
  EXPECT_TRUE(glob_match("/tmp/??.png", path, kPaths));
  EXPECT_FALSE(glob_match("/tmp/?.png", path, kPaths));
  EXPECT_FALSE(glob_match("/tmp/\xff\xfd.png", path, kPaths));
}

TEST(Glob, ManyStarsStayFast) {
  // A backtracking matcher takes exponential time here; ours is linear in the path.
  std::string sample;
  for (int i = 0; i < 20; ++i) sample += "*a";
  const std::string path(5000, 'a');
  EXPECT_FALSE(glob_match(sample + "b", path, kPlain));
  EXPECT_TRUE(glob_match(sample, path, kPlain));
}

}  // namespace
}  // namespace quorvex
