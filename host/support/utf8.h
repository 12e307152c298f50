#pragma once
// The one UTF-8 decoder: valid sequences as RFC 3629 defines them (no overlong forms, no
// surrogates, nothing past U+10FFFF).
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// The length of the valid UTF-8 sequence that starts at s[i], or 0 when none starts there.
std::size_t utf8_sequence(std::string_view s, std::size_t i);

// The code point of the valid sequence of `length` bytes at s[i] (as utf8_sequence found it).
char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t length);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid subpart replaced by U+FFFD (as the WHATWG decoder
// does).
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quorvex
