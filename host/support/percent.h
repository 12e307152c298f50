#pragma once
// Percent-coding of URL parts and lossy UTF-8 decoding.
#include <string>
#include <string_view>

namespace quorvex {

// Decodes every "%XY" with two hex digits into its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Encodes as encodeURIComponent does: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string percent_encode_component(std::string_view text);

}  // namespace quorvex
