#pragma once
// Percent-coding of URL parts.
#include <string>
#include <string_view>

namespace quorvex {

// Decodes every "%XY" with two hex digits into its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// Encodes as encodeURIComponent does: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ).
std::string percent_encode_component(std::string_view text);

}  // namespace quorvex
