/*
 * Turns project JSON into checked structs and back. read_project bounds the size, parses strictly,
 * settles format and version, and then hands each part to its own reader; project_from_page runs
 * the page's content through the same caption and selection readers. Readers first fix the exact
 * set of keys with exact_keys, so that later lookups with at() cannot miss, and then judge each
 * value. The first error ends the reading and travels up as a sentence. write_project must emit
 * just the keys these readers accept.
 */
#include "project/project_format.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "bridge/command_args.h"
#include "media/media_extensions.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

using Json = nlohmann::ordered_json;

// The format nests four levels (file, captions, caption, its style); anything deeper is not
// ours, and is refused before a tree is built.
constexpr int kMaxDepth = 4;
// Whole numbers a JSON reader elsewhere still reads exactly.
constexpr std::int64_t kMaxExactInteger = (std::int64_t{1} << 53) - 1;

// The reason is a fragment without a full stop: "it is too large" becomes "The project file is
// damaged: it is too large." Content from the page is refused in the same words.
Error damaged(const std::string& reason) {
  return fail("The project file is damaged: " + reason + ".");
}

// Checks both directions: first that no entry is unknown, then that none is lacking. Optional keys
// must be removed by the caller beforehand, as read_caption does, since a key listed here is
// required.
Result<void> exact_keys(const Json& object, std::initializer_list<std::string_view> keys,
                        const std::string& what) {
  if (!object.is_object()) return damaged(what + " is not an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    if (!known) {
      std::string reason = what;
      reason += " has an unknown entry \u201c";
      reason += key;
      reason += "\u201d";
      return damaged(reason);
    }
  }
  for (std::string_view k : keys)
    if (!object.contains(k)) return damaged(what + " lacks \u201c" + std::string(k) + "\u201d");
  return {};
}

// Takes integers only, with both bounds included: 50 passes, while 50.0 is parsed as a
// floating-point number and refused.
Result<std::int64_t> whole_number(const Json& value, std::int64_t min, std::int64_t max,
                                  const std::string& what) {
  std::int64_t number = 0;
  // Unsigned values are asked for first because the library's integer test is true for them too.
  // The limit is applied before the cast: 18446744073709551615 would otherwise turn into -1 and
  // could pass where negative numbers are allowed.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMaxExactInteger)) return damaged(what + " is out of range");
    number = static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else {
    return damaged(what + " is not a whole number");
  }
  if (number < min || number > max) return damaged(what + " is out of range");
  return number;
}

// The length of UTF-8 text in UTF-16 units, as the page's text field counts it.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence(text, i);
    // Malformed text counts as the largest possible length, so a caller's limit check refuses it
    // without a separate error path.
    if (length == 0) return SIZE_MAX;
    // A four-byte sequence is a code point above U+FFFF, which UTF-16 writes as a surrogate pair:
    // "a" and one emoji of four bytes make 5 bytes but 3 units.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// The names of the alignments, as the file writes them.
constexpr std::pair<CaptionAlign, std::string_view> kAligns[] = {
    {CaptionAlign::center, "center"}, {CaptionAlign::left, "left"}, {CaptionAlign::right, "right"}};

std::string_view align_name(CaptionAlign align) {
  for (const auto& [value, name] : kAligns)
    if (value == align) return name;
  // Reached only by a value outside the table. A new alignment needs its row in kAligns, or it
  // would be written as "center".
  return "center";
}

// Accepts one spelling per colour, so that styles can be compared as text: "#ffffff" passes,
// "#FFFFFF" and "#fff" do not.
Result<std::string> colour(const Json& value, const std::string& what) {
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), is_hex)) return s;
  }
  return damaged(what + " is not a colour \u201c#rrggbb\u201d");
}

// No conversion: 0, 1 and "true" are refused.
Result<bool> flag(const Json& value, const std::string& what) {
  if (!value.is_boolean()) return damaged(what + " is not true or false");
  return value.get<bool>();
}

Result<std::string> font_name(const Json& value, const std::string& what) {
  if (!value.is_string()) return damaged(what + " is not text");
  const auto& s = value.get_ref<const std::string&>();
  // is_font_name checks the length as well, but gives one answer for all faults; asking here first
  // lets a long name get its own message.
  if (utf16_units(s) > kMaxFontNameUnits) return damaged(what + " is too long");
  if (!is_font_name(s)) return damaged(what + " holds a control character");
  return s;
}

// 1. Exactly the style's keys; 2. each value by its own rule, named in the caption's words.
Result<CaptionStyle> read_style(const Json& value, const std::string& caption) {
  // These keys must stay the same as those style_json writes, or a saved style could not be read
  // back.
  QUORVEX_CHECK(exact_keys(value,
                           {"size", "textColour", "barColour", "barOpacity", "outline",
                            "outlineColour", "shadow", "bold", "align", "font"},
                           caption + "\u2019s style"));
  const std::string of = caption + "\u2019s ";
  QUORVEX_TRY(size, whole_number(value.at("size"), kMinTextSize, kMaxTextSize, of + "text size"));
  QUORVEX_TRY(text_colour, colour(value.at("textColour"), of + "text colour"));
  QUORVEX_TRY(bar_colour, colour(value.at("barColour"), of + "bar colour"));
  QUORVEX_TRY(bar_opacity, whole_number(value.at("barOpacity"), 0, 100, of + "bar opacity"));
  QUORVEX_TRY(outline, whole_number(value.at("outline"), 0, kMaxOutline, of + "outline"));
  QUORVEX_TRY(outline_colour, colour(value.at("outlineColour"), of + "outline colour"));
  QUORVEX_TRY(shadow, flag(value.at("shadow"), of + "shadow"));
  QUORVEX_TRY(bold, flag(value.at("bold"), of + "boldness"));
  const Json& align = value.at("align");
  // A value that is not a string matches no row and so ends up as unknown, without a type error
  // from get_ref.
  const auto* known = std::find_if(std::begin(kAligns), std::end(kAligns), [&](const auto& a) {
    return align.is_string() && align.get_ref<const std::string&>() == a.second;
  });
  if (known == std::end(kAligns)) return damaged(of + "alignment is unknown");
  QUORVEX_TRY(font, font_name(value.at("font"), of + "font"));
  // The narrowing to int loses nothing, since whole_number has held each number to its range, at
  // most 300.
  return CaptionStyle{static_cast<int>(size),
                      std::move(text_colour),
                      std::move(bar_colour),
                      static_cast<int>(bar_opacity),
                      static_cast<int>(outline),
                      std::move(outline_colour),
                      shadow,
                      bold,
                      known->first,
                      std::move(font)};
}

Json style_json(const CaptionStyle& s) {
  return {{"size", s.size},
          {"textColour", s.text_colour},
          {"barColour", s.bar_colour},
          {"barOpacity", s.bar_opacity},
          {"outline", s.outline},
          {"outlineColour", s.outline_colour},
          {"shadow", s.shadow},
          {"bold", s.bold},
          {"align", align_name(s.align)},
          {"font", s.font}};
}

// `styled`: whether the caption may have a style (not in a version 1 file).
Result<ProjectCaption> read_caption(const Json& value, std::size_t index, bool styled) {
  // People count from one: index 0 is reported as "caption 1".
  const std::string what = "caption " + std::to_string(index + 1);
  // The times and the style are optional: the other keys are exactly these.
  Json required = value;
  // Works on a copy from which the optional keys are erased, so exact_keys can demand the
  // remaining two. Erasing from a value that is not an object would throw, so such a value goes on
  // unchanged and is refused by exact_keys.
  if (required.is_object()) {
    required.erase("start");
    required.erase("end");
    required.erase("style");
  }
  QUORVEX_CHECK(exact_keys(required, {"text", "position"}, what));
  const Json& text = value.at("text");
  if (!text.is_string()) return damaged(what + " has no text");
  const auto& s = text.get_ref<const std::string&>();
  if (utf16_units(s) > kMaxCaptionUnits) return damaged(what + " is too long");
  // Testing bytes is enough for this range, as the bytes of a multi-byte sequence are all 0x80 or
  // above. A line feed (0x0a) is refused and a tab passes; unlike in font names, U+0080 to U+009F
  // are let through.
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return damaged(what + " holds a control character");
  QUORVEX_TRY(position, whole_number(value.at("position"), kMinPosition, kMaxPosition,
                                     what + "\u2019s position"));
  ProjectCaption caption{s, static_cast<int>(position), std::nullopt, std::nullopt, std::nullopt};
  // Each time is read on its own, so a caption may have a start without an end or the reverse. A
  // null is not the same as an absent key and is refused as no whole number.
  if (value.contains("start")) {
    QUORVEX_TRY(start,
                whole_number(value.at("start"), 0, kMaxCaptionTimeMs, what + "\u2019s start"));
    caption.start_ms = start;
  }
  if (value.contains("end")) {
    QUORVEX_TRY(end, whole_number(value.at("end"), 0, kMaxCaptionTimeMs, what + "\u2019s end"));
    caption.end_ms = end;
  }
  if (value.contains("style")) {
    // Asked before the style is read, so an old file is told about its version and not about some
    // detail within the style.
    if (!styled) return damaged(what + " has a style, which a version 1 file cannot hold");
    QUORVEX_TRY(style, read_style(value.at("style"), what));
    caption.style = std::move(style);
  }
  return caption;
}

// The count is checked before memory is reserved for it. Refusing an empty list also matters to
// read_selection, whose highest index is the count less one.
Result<std::vector<ProjectCaption>> read_captions(const Json& value, bool styled) {
  if (!value.is_array()) return damaged("its captions are not a list");
  if (value.empty()) return damaged("it has no caption");
  if (value.size() > kMaxCaptions) return damaged("it has too many captions");
  std::vector<ProjectCaption> captions;
  captions.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    QUORVEX_TRY(caption, read_caption(value[i], i, styled));
    captions.push_back(std::move(caption));
  }
  return captions;
}

// Needs the number of captions already read: with 3 captions the index may be 0 to 2. The cast to
// int holds because read_captions allows at most kMaxCaptions.
Result<int> read_selection(const Json& editor, std::size_t captions) {
  QUORVEX_CHECK(exact_keys(editor, {"selectedIndex"}, "its editor settings"));
  QUORVEX_TRY(index, whole_number(editor.at("selectedIndex"), 0,
                                  static_cast<std::int64_t>(captions) - 1, "the selected caption"));
  return static_cast<int>(index);
}

// Judges the text of the path alone and does not touch the disk. The page's paths go through here
// as well as the file's.
Result<void> check_media_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return damaged("its media path is not absolute");
  if (path.size() > kMaxMediaPath) return damaged("its media path is too long");
  if (!is_valid_utf8(path) || path.find('\0') != std::string::npos)
    return damaged("its media path is not text");
  // Names are taken as written: a path that climbs out of a folder is not one a dialog gives.
  for (std::size_t start = 0; start < path.size();) {
    // Compares whole segments: "/a/../b" splits into "", "a", ".." and "b" and is refused, while
    // "/a..b" passes. Without a further slash the segment runs to the end, and start then passes
    // the size and ends the loop.
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0)
      return damaged("its media path holds \u201c..\u201d");
    start = end + 1;
  }
  if (media_kind_of(path).empty()) return damaged("its media is no picture or video");
  return {};
}

Result<ProjectMedia> read_media(const Json& value) {
  QUORVEX_CHECK(exact_keys(value, {"path", "kind", "size", "modified"}, "its media"));
  const Json& path = value.at("path");
  const Json& kind = value.at("kind");
  if (!path.is_string()) return damaged("its media path is not text");
  ProjectMedia media;
  media.path = path.get<std::string>();
  QUORVEX_CHECK(check_media_path(media.path));
  // The path was checked just before, so its kind is "image" or "video" here and an empty kind
  // cannot match.
  if (!kind.is_string() || kind.get<std::string>() != media_kind_of(media.path))
    return damaged("its media kind does not match the file");
  media.kind = kind.get<std::string>();
  QUORVEX_TRY(size, whole_number(value.at("size"), 0, kMaxExactInteger, "its media size"));
  // Negative times are valid: they stand for files dated before 1970.
  QUORVEX_TRY(modified, whole_number(value.at("modified"), -kMaxExactInteger, kMaxExactInteger,
                                     "its media time"));
  media.size = static_cast<std::uint64_t>(size);
  media.modified_ms = modified;
  return media;
}

// Parses strictly: valid UTF-8 and JSON only, no key twice in one object.
Result<Json> parse_strict(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!nesting_within({data, bytes.size()}, kMaxDepth)) return damaged("it nests too deep");
  // One set of keys for each object still open, the innermost last. Arrays add none, and a set
  // goes when its object ends, so two captions may each have a "text" while {"a":1,"a":2} is
  // caught at the second insert. The tree itself cannot show this, as it holds a key once.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == Json::parse_event_t::key && !keys.empty() &&
        !keys.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    // Returning false would drop the value from the tree, not stop the parser, so a repeat is only
    // noted here and refused after the parse.
    return true;
  };
  Json tree;
  try {
    tree = Json::parse(bytes.begin(), bytes.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const Json::exception&) {
    return damaged("it is not JSON text");
  }
  if (repeated) return damaged("an entry appears twice");
  return tree;
}

}  // namespace

// An empty name passes, having no units to count; it stands for the standard font.
bool is_font_name(std::string_view name) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8_sequence(name, i);
    if (length == 0) return false;
    // Looks at the code point and not at bytes: U+0085 is stored as c2 85, which a byte test for
    // low values would miss.
    const char32_t c = utf8_code_point(name, i, length);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return false;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units <= kMaxFontNameUnits;
}

// An extension can be known to the media table and still give an empty kind, when the editor takes
// it neither as picture nor as video. The views returned point at literals and so outlive the
// path.
std::string_view media_kind_of(std::string_view path) {
  const MediaExtension* known = media_extension_of(path);
  if (!known) return {};
  if (known->editor == EditorMedia::picture) return "image";
  if (known->editor == EditorMedia::video) return "video";
  return {};
}

Result<Project> read_project(std::string_view bytes) {
  // 1. Bounded, before anything is parsed.
  if (bytes.size() > kMaxProjectBytes) return damaged("it is too large");
  QUORVEX_TRY(tree, parse_strict(bytes));
  if (!tree.is_object()) return damaged("it is not a Quorvex project");
  // 2. Whose file it is, and which version, before the rest is judged: a newer format may
  //    have any shape.
  auto format = tree.find("format");
  if (format == tree.end() || !format->is_string() || format->get<std::string>() != kProjectFormat)
    return damaged("it is not a Quorvex project");
  auto version = tree.find("version");
  if (version == tree.end() || !(version->is_number_integer() || version->is_number_unsigned()))
    return damaged("it has no version");
  // 3 is reported as newer, while 0 and -1 fall through to the unknown version below. Comparing as
  // unsigned comes before the conversion to a signed number, which a huge version would not
  // survive.
  if (version->is_number_unsigned() && version->get<std::uint64_t>() > kStyledProjectVersion)
    return fail("It was saved by a newer version of Quorvex. Update Quorvex to open it.");
  const std::int64_t number = version->get<std::int64_t>();
  if (number != kProjectVersion && number != kStyledProjectVersion)
    return damaged("its version is unknown");
  // 3. The rest, exactly.
  QUORVEX_CHECK(exact_keys(tree, {"format", "version", "media", "captions", "editor"}, "it"));
  Project project;
  if (!tree.at("media").is_null()) {
    QUORVEX_TRY(media, read_media(tree.at("media")));
    project.media = std::move(media);
  }
  QUORVEX_TRY(captions, read_captions(tree.at("captions"), number >= kStyledProjectVersion));
  project.captions = std::move(captions);
  // Read after the captions, as their count bounds the index.
  QUORVEX_TRY(selected, read_selection(tree.at("editor"), project.captions.size()));
  project.selected_index = selected;
  return project;
}

// The strings must be valid UTF-8, since dump throws on anything else. The entries come out in the
// order they are set here, because the JSON type keeps insertion order.
std::string write_project(const Project& project) {
  Json file = Json::object();
  file["format"] = kProjectFormat;
  const bool styled = std::any_of(project.captions.begin(), project.captions.end(),
                                  [](const ProjectCaption& c) { return c.style.has_value(); });
  // One styled caption among many is enough to make the whole file version 2; with none,
  // read_project would refuse nothing an older reader accepts.
  file["version"] = styled ? kStyledProjectVersion : kProjectVersion;
  if (project.media) {
    const ProjectMedia& m = *project.media;
    file["media"] = {
        {"path", m.path}, {"kind", m.kind}, {"size", m.size}, {"modified", m.modified_ms}};
  } else {
    file["media"] = nullptr;
  }
  Json captions = Json::array();
  for (const ProjectCaption& c : project.captions) {
    Json caption = {{"text", c.text}, {"position", c.position}};
    // Absent values are left out and not written as null, which read_caption would refuse.
    if (c.start_ms) caption["start"] = *c.start_ms;
    if (c.end_ms) caption["end"] = *c.end_ms;
    if (c.style) caption["style"] = style_json(*c.style);
    captions.push_back(std::move(caption));
  }
  file["captions"] = std::move(captions);
  file["editor"] = {{"selectedIndex", project.selected_index}};
  return file.dump(2) + "\n";
}

// The content has no version, so styles are always allowed; write_project picks the version later.
// Of the media only a reference is kept, for complete_project to look up.
Result<PageProject> project_from_page(const Json& value) {
  QUORVEX_CHECK(exact_keys(value, {"captions", "editor", "media"}, "the project"));
  PageProject page;
  QUORVEX_TRY(captions, read_captions(value.at("captions"), /*styled=*/true));
  page.captions = std::move(captions);
  QUORVEX_TRY(selected, read_selection(value.at("editor"), page.captions.size()));
  page.selected_index = selected;
  const Json& media = value.at("media");
  if (media.is_null()) return page;
  // `contains` is false for a value that is not an object, so a bare string or number goes on to
  // the name and size check and is refused there.
  if (media.contains("path")) {
    QUORVEX_CHECK(exact_keys(media, {"path"}, "its media"));
    if (!media.at("path").is_string()) return damaged("its media path is not text");
    auto path = media.at("path").get<std::string>();
    QUORVEX_CHECK(check_media_path(path));
    page.media = std::move(path);
    return page;
  }
  QUORVEX_CHECK(exact_keys(media, {"name", "size"}, "its media"));
  if (!media.at("name").is_string()) return damaged("its media name is not text");
  QUORVEX_TRY(size, whole_number(media.at("size"), 0, kMaxExactInteger, "its media size"));
  // The name is kept as given, without the path rules: complete_project uses it with the size to
  // find the dropped file, and takes the path from that record.
  page.media = DroppedMedia{media.at("name").get<std::string>(), static_cast<std::uint64_t>(size)};
  return page;
}

}  // namespace quorvex
