#pragma once
// Whole-path glob matching with three switches, used by the path scopes, the URL scope and the
// window-label patterns of the permission grant.
//
//   "?"      one character
//   "*"      any run of characters
//   "[...]"  one character of a set: "a-z" ranges, "!" first negates, "]" first is literal
//   "**"     as a whole path component: any run of folders (zero or more); at the end of a
//            pattern, everything below
//
// There is no backslash escape (a backslash is an ordinary character); a metacharacter is
// written literally as a one-character set, which glob_escape() does.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quorvex {

struct GlobOptions {
  // false: ASCII letters match regardless of case; every other character matches exactly.
  bool case_sensitive = true;
  // true: "*", "?" and "[...]" never match "/"; only "**" spans folders.
  bool literal_separator = false;
  // true: a name that begins with "." is matched only by a pattern that spells the dot, so
  // neither "*" nor "**" reach hidden files or folders.
  bool literal_leading_dot = false;
};

class GlobPattern {
 public:
  // Fails when a "[" is never closed, or "**" is not a whole path component ("a**", "**b").
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view path, const GlobOptions& options) const;
  const std::string& text() const { return text_; }

 private:
  enum class Op : unsigned char { Literal, AnyOne, Set, Star, AnyFolders, AnyRest };
  struct Token {
    Op op;
    char32_t ch = 0;        // Literal
    bool negated = false;   // Set
    std::size_t first = 0;  // Set: its ranges in ranges_[first, first + count)
    std::size_t count = 0;
  };
  struct Range {
    char32_t lo, hi;
  };

  bool set_matches(const Token& token, char32_t c, bool case_sensitive) const;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

// One-shot compile and match; an invalid pattern matches nothing.
bool glob_match(std::string_view pattern, std::string_view path, const GlobOptions& options);

// Writes "?", "*", "[" and "]" as one-character sets so that each matches only itself.
std::string glob_escape(std::string_view path);

}  // namespace quorvex
