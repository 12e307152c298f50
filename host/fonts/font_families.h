#pragma once
// The font families installed here that can draw a given text: what a caption's style offers
// for the caption's script. Fontconfig is asked directly (it is no GTK or GLib library): the
// scalable fonts whose character set covers the text, by the first family name of each.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quorvex {

// A caption is at most 180 UTF-16 units (some 720 bytes): this is room enough.
inline constexpr std::size_t kMaxFamilyTextBytes = 4096;
// More families than any system has; the answer stays small.
inline constexpr std::size_t kMaxFamilies = 5000;

// Whether `text` may be asked about: valid UTF-8 of at most kMaxFamilyTextBytes. The error
// says what is off.
Result<void> check_family_text(std::string_view text);

// The scalable families whose fonts cover every character of `text` that is drawn (white space
// and the invisible default-ignorable characters, such as an emoji's variation selector, need
// no glyph), sorted without regard to case, each once, at most kMaxFamilies; all scalable
// families for a text with nothing to draw. Hidden families (a name starting with ".") and
// names a style cannot hold (is_font_name: control characters, too long) are left out.
// Reads the font configuration: call it off the main thread.
Result<std::vector<std::string>> font_families(std::string_view text);

}  // namespace quorvex
