#pragma once
// Small pieces of ASCII text handling that header fields, ranges and file names share.
#include <string>
#include <string_view>

namespace quorvex {

// ASCII case-insensitive comparison, as header names and extensions compare.
bool iequals(std::string_view a, std::string_view b);

// The text with every ASCII capital letter made small; other bytes stay as they are.
std::string ascii_lower(std::string_view text);

// The text without the spaces and tabs around it.
std::string_view trim_blanks(std::string_view text);

// Whether the text is visible ASCII, spaces and tabs only: the header values the host reads
// (anything else counts as absent where it matters).
bool is_plain_header_value(std::string_view text);

}  // namespace quorvex
