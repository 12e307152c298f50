#include "support/glob.h"

#include "support/utf8.h"

namespace quorvex {

namespace {

// Decodes UTF-8 into code points. A byte that starts no valid sequence becomes a lone
// surrogate (0xDC00 + byte), which valid UTF-8 never yields: such bytes still match only
// themselves, and "?" takes them one at a time.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t len = utf8_sequence(s, i)) {
      out.push_back(utf8_code_point(s, i, len));
      i += len;
    } else {
      out.push_back(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool same(char32_t a, char32_t b, bool case_sensitive) {
  return a == b || (!case_sensitive && fold(a) == fold(b));
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  GlobPattern p;
  p.text_ = std::string(text);
  const std::u32string s = decode(text);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    if (c == '*' && i + 1 < n && s[i + 1] == '*') {
      // "**" must stand alone between separators (or the pattern's ends).
      const bool starts_component = i == 0 || s[i - 1] == '/';
      const std::size_t after = i + 2;
      if (!starts_component || (after < n && s[after] != '/'))
        return fail("recursive wildcards must form a single path component");
      if (after == n) {
        p.tokens_.push_back({Op::AnyRest});
        i = after;
      } else {
        // "**/" together: zero or more whole folders, each with its separator.
        p.tokens_.push_back({Op::AnyFolders});
        i = after + 1;
      }
    } else if (c == '*') {
      p.tokens_.push_back({Op::Star});
      ++i;
    } else if (c == '?') {
      p.tokens_.push_back({Op::AnyOne});
      ++i;
    } else if (c == '[') {
      Token token{Op::Set};
      std::size_t j = i + 1;
      if (j < n && s[j] == '!') {
        token.negated = true;
        ++j;
      }
      token.first = p.ranges_.size();
      // A "]" right after the opening (and any "!") is a member, not the end.
      bool first_member = true;
      while (j < n && (s[j] != ']' || first_member)) {
        first_member = false;
        if (j + 2 < n && s[j + 1] == '-' && s[j + 2] != ']') {
          p.ranges_.push_back({s[j], s[j + 2]});
          j += 3;
        } else {
          p.ranges_.push_back({s[j], s[j]});
          ++j;
        }
      }
      if (j >= n) return fail("unclosed character set");
      token.count = p.ranges_.size() - token.first;
      p.tokens_.push_back(token);
      i = j + 1;
    } else {
      p.tokens_.push_back({Op::Literal, c});
      ++i;
    }
  }
  return p;
}

bool GlobPattern::set_matches(const Token& token, char32_t c, bool case_sensitive) const {
  bool hit = false;
  for (std::size_t k = token.first; k < token.first + token.count && !hit; ++k) {
    const Range& r = ranges_[k];
    hit = (r.lo <= c && c <= r.hi);
    if (!hit && !case_sensitive) {
      // Try the other case of an ASCII letter against the range.
      char32_t other = fold(c);
      if (other == c && c >= 'a' && c <= 'z') other = c - ('a' - 'A');
      hit = r.lo <= other && other <= r.hi;
    }
  }
  return hit != token.negated;
}

bool GlobPattern::matches(std::string_view path_text, const GlobOptions& o) const {
  // A set-of-states simulation: at each character, the token positions still in play. Every
  // token consumes characters forward only, so one pass over the path decides the match, in
  // time proportional to path length times pattern length, whatever the pattern.
  //   active[t]: the tokens before t have matched the text read so far.
  //   inside[t]: token t is AnyFolders and is in the middle of one folder name.
  const std::u32string path = decode(path_text);
  const std::size_t count = tokens_.size();
  std::vector<char> active(count + 1, 0), inside(count + 1, 0);
  std::vector<char> next(count + 1, 0), next_inside(count + 1, 0);

  // Tokens that may match nothing let the state pass on to the next token.
  auto close = [&](std::vector<char>& states) {
    for (std::size_t t = 0; t < count; ++t)
      if (states[t] && tokens_[t].op >= Op::Star) states[t + 1] = 1;
  };
  active[0] = 1;
  close(active);

  for (std::size_t i = 0; i < path.size(); ++i) {
    const char32_t c = path[i];
    const bool separator = c == '/';
    // A "." that begins a name: at the start or right after a separator.
    const bool hidden = o.literal_leading_dot && c == '.' && (i == 0 || path[i - 1] == '/');
    // What a wildcard may consume here.
    const bool wild_ok = !hidden && !(separator && o.literal_separator);
    std::fill(next.begin(), next.end(), 0);
    std::fill(next_inside.begin(), next_inside.end(), 0);
    bool any = false;
    for (std::size_t t = 0; t < count; ++t) {
      if (inside[t]) {
        // Within a folder name of AnyFolders: its separator ends the folder.
        if (separator)
          next[t] = 1;
        else
          next_inside[t] = 1;
        any = true;
      }
      if (!active[t]) continue;
      const Token& token = tokens_[t];
      switch (token.op) {
        case Op::Literal:
          if (same(c, token.ch, o.case_sensitive)) next[t + 1] = 1;
          break;
        case Op::AnyOne:
          if (wild_ok) next[t + 1] = 1;
          break;
        case Op::Set:
          if (wild_ok && set_matches(token, c, o.case_sensitive)) next[t + 1] = 1;
          break;
        case Op::Star:
          if (wild_ok) next[t] = 1;
          break;
        case Op::AnyFolders:
          // A folder name starts here: not empty, and not hidden under the dot rule.
          if (!separator && !hidden) next_inside[t] = 1;
          break;
        case Op::AnyRest:
          if (!hidden) next[t] = 1;
          break;
      }
    }
    close(next);
    for (std::size_t t = 0; t <= count && !any; ++t) any = next[t] || next_inside[t];
    if (!any) return false;
    active.swap(next);
    inside.swap(next_inside);
  }
  return active[count] != 0;
}

bool glob_match(std::string_view pattern, std::string_view path, const GlobOptions& options) {
  auto compiled = GlobPattern::compile(pattern);
  return compiled && compiled->matches(path, options);
}

std::string glob_escape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '?' || c == '*' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quorvex
