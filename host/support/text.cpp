/*
 * Compares, lowers, trims and checks text byte by byte against fixed ASCII ranges, so the results
 * do not depend on the locale and bytes above 0x7F are never changed.
 */
#include "support/text.h"

#include <algorithm>

namespace quorvex {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_plain_header_value(std::string_view text) {
  for (char c : text) {
    // A plain char may be signed, and 0xC3 would then compare as a negative number; as unsigned it
    // lies above 0x7E and is refused.
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

}  // namespace quorvex
