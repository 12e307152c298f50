#include "support/utf8.h"

namespace quorvex {

namespace {

// What a lead byte promises: the length of its sequence and the range its second byte must
// fall in (narrower than 80..BF where that rules out overlong forms, surrogates and values
// past U+10FFFF). A length of 0: no sequence starts with this byte.
struct Lead {
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead(unsigned char c) {
  if (c < 0x80) return {1};
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c == 0xE0) return {3, 0xA0};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3};
  if (c == 0xF0) return {4, 0x90};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  if (c >= 0xF1 && c <= 0xF3) return {4};
  return {0};
}

bool continues(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the longest prefix of an invalid sequence that could have begun a valid one:
// that whole prefix becomes one U+FFFD, as the WHATWG decoder does.
std::size_t invalid_prefix(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const Lead l = lead(byte(i));
  if (l.length == 0) return 1;
  std::size_t n = 1;
  if (i + n < s.size() && byte(i + n) >= l.lo && byte(i + n) <= l.hi) {
    ++n;
    while (n < l.length && i + n < s.size() && continues(byte(i + n))) ++n;
  }
  return n;
}

}  // namespace

std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const Lead l = lead(byte(i));
  if (l.length <= 1 || i + l.length > s.size()) return l.length == 1 ? 1 : 0;
  if (byte(i + 1) < l.lo || byte(i + 1) > l.hi) return 0;
  for (std::size_t k = 2; k < l.length; ++k)
    if (!continues(byte(i + k))) return 0;
  return l.length;
}

char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t length) {
  static constexpr unsigned char kLeadBits[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (std::size_t n = utf8_sequence(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix(bytes, i);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace quorvex
