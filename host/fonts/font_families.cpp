#include "fonts/font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "project/project_format.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

// Each fontconfig object released by its own call, the moment its holder goes.
struct FcRelease {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
template <class T>
using FcPtr = std::unique_ptr<T, FcRelease>;

// Unicode's White_Space characters.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Characters drawn as nothing (Unicode's Default_Ignorable_Code_Point, its common ranges):
// text shaping hides them, and many fonts have no glyph for them. An emoji's variation
// selector U+FE0F is one, which the colour emoji font itself does not list.
bool is_default_ignorable(char32_t c) {
  return c == 0xad || c == 0x34f || c == 0x61c || (c >= 0x115f && c <= 0x1160) ||
         (c >= 0x17b4 && c <= 0x17b5) || (c >= 0x180b && c <= 0x180f) ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
         c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) ||
         (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a) ||
         (c >= 0xe0000 && c <= 0xe0fff);
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Case-insensitive order (ASCII letters folded), and byte order between names that differ
// only in case, so that the answer is the same on every run.
bool before(const std::string& a, const std::string& b) {
  const std::string fa = folded(a), fb = folded(b);
  return fa != fb ? fa < fb : a < b;
}

}  // namespace

Result<void> check_family_text(std::string_view text) {
  if (text.size() > kMaxFamilyTextBytes)
    return fail("the text is longer than " + std::to_string(kMaxFamilyTextBytes) + " bytes");
  if (!is_valid_utf8(text)) return fail("the text is not valid UTF-8");
  return {};
}

Result<std::vector<std::string>> font_families(std::string_view text) {
  QUORVEX_CHECK(check_family_text(text));
  // 1. The characters to cover.
  FcPtr<FcCharSet> wanted(FcCharSetCreate());
  if (!wanted) return fail("out of memory");
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence(text, i);
    const char32_t c = utf8_code_point(text, i, length);
    i += length;
    if (is_white_space(c) || is_default_ignorable(c)) continue;
    if (!FcCharSetAddChar(wanted.get(), c)) return fail("out of memory");
    any = true;
  }
  // 2. The scalable fonts that cover them all, by family. A character set in a listing
  //    pattern matches the fonts whose own set holds it whole.
  FcPtr<FcConfig> config(FcConfigReference(nullptr));
  if (!config) return fail("the font configuration cannot be read");
  FcPtr<FcPattern> pattern(FcPatternCreate());
  FcPtr<FcObjectSet> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects || !FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue) ||
      (any && !FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get())))
    return fail("out of memory");
  FcPtr<FcFontSet> fonts(FcFontList(config.get(), pattern.get(), objects.get()));
  if (!fonts) return fail("the fonts cannot be listed");
  // 3. The first family name of each, kept when a style can hold it.
  std::vector<std::string> families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    const std::string name(reinterpret_cast<const char*>(family));
    if (name.starts_with('.') || name.empty() || !is_font_name(name)) continue;
    families.push_back(name);
  }
  // 4. Sorted, each once, bounded.
  std::sort(families.begin(), families.end(), before);
  families.erase(std::unique(families.begin(), families.end()), families.end());
  if (families.size() > kMaxFamilies) families.resize(kMaxFamilies);
  return families;
}

}  // namespace quorvex
