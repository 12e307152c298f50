#pragma once
// The project file, `.quorvex`: the media a user captioned, the captions and the editor's
// settings, as small versioned JSON text (UTF-8, at most kMaxProjectBytes):
//
//   {
//     "format": "quorvex-project",
//     "version": 1,                             2 when some caption has a style, else 1
//     "media": null | {
//       "path": "/home/ann/Pictures/trip.jpg",   absolute, UTF-8
//       "kind": "image" | "video",              agrees with the path's extension
//       "size": 123456,                         bytes, when it was saved
//       "modified": 1767225600000               ms since 1970 UTC, when it was saved
//     },
//     "captions": [                             1 to kMaxCaptions, in painting order
//       {"text": "night one", "position": 50}   text: at most 180 UTF-16 units, no control
//     ],                                        characters but tab; position: 5 to 95, whole;
//                                               over a video, optional "start" and "end": whole
//                                               ms, 0 to kMaxCaptionTimeMs (start included,
//                                               end not); optional "style" (version 2 only)
//     "editor": {"selectedIndex": 0}            the selected card
//   }
//
// A caption's style, when it has one, holds exactly these keys, in this order:
//
//   "style": {
//     "size": 100,                  the text's size in percent of the standard, 50 to 300
//     "textColour": "#ffffff",      colours: "#rrggbb", lower-case hex
//     "barColour": "#000000",
//     "barOpacity": 42,             percent, 0 (no bar) to 100
//     "outline": 0,                 percent of the text's size, 0 (none) to 25
//     "outlineColour": "#000000",
//     "shadow": false,
//     "bold": false,
//     "align": "center",            "center", "left" or "right"
//     "font": ""                    a family name, at most 100 UTF-16 units, no control
//   }                               characters (U+0000-U+001F, U+007F-U+009F); "": the standard
//
// A caption without a style has the standard look; the page drops a style equal to it, but a
// file that holds one is read as it is. Styles came with version 2: a file is written as
// version 1 unless some caption has a style, so that only such a file makes an older Quorvex,
// which reads version 1 alone, say that a newer one wrote it (rather than that it is damaged).
//
// A file is outside input: the reader refuses anything off (unknown or repeated keys, other
// types, numbers out of range, nesting deeper than the format has, a style in a version 1
// file) with a sentence for the user. A newer version is refused as such, so that an old
// Quorvex never half-reads it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.h"

namespace quorvex {

inline constexpr std::string_view kProjectFormat = "quorvex-project";
// The version of a file without any style, and of one in which some caption has a style: the
// newest this reader takes.
inline constexpr int kProjectVersion = 1;
inline constexpr int kStyledProjectVersion = 2;
inline constexpr std::string_view kProjectExtension = "quorvex";
// A project holds as many captions as a subtitle file brings in (20,000 cues), each at most 180
// UTF-16 units: about 13 MB of JSON at worst.
inline constexpr std::size_t kMaxProjectBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxCaptions = 20000;
inline constexpr std::size_t kMaxCaptionUnits = 180;  // UTF-16 units, as the text field counts
inline constexpr std::size_t kMaxMediaPath = 4096;
inline constexpr int kMinPosition = 5;
inline constexpr int kMaxPosition = 95;
// 999:59:59.999, as far as a caption card (and a subtitle file) counts.
inline constexpr std::int64_t kMaxCaptionTimeMs = std::int64_t{1000} * 3600 * 1000 - 1;

// A caption's style, in its limits.
inline constexpr int kMinTextSize = 50;
inline constexpr int kMaxTextSize = 300;
inline constexpr int kMaxOutline = 25;
inline constexpr std::size_t kMaxFontNameUnits = 100;  // UTF-16 units, as the page counts

enum class CaptionAlign { center, left, right };

// The look of one caption, with the standard look as its defaults: the text's size in percent
// of the standard size, the bar's opacity in percent, the outline's width in percent of the
// text's size, colours as "#rrggbb" in lower case, and the font "" for the standard families.
struct CaptionStyle {
  int size = 100;
  std::string text_colour = "#ffffff";
  std::string bar_colour = "#000000";
  int bar_opacity = 42;
  int outline = 0;
  std::string outline_colour = "#000000";
  bool shadow = false;
  bool bold = false;
  CaptionAlign align = CaptionAlign::center;
  std::string font;
  bool operator==(const CaptionStyle&) const = default;
};

struct ProjectCaption {
  std::string text;
  int position = 50;
  std::optional<std::int64_t> start_ms, end_ms;  // absent: from the start, to the end
  std::optional<CaptionStyle> style;             // absent: the standard look
  bool operator==(const ProjectCaption&) const = default;
};

struct ProjectMedia {
  std::string path;
  std::string kind;  // "image" or "video"
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
  bool operator==(const ProjectMedia&) const = default;
};

struct Project {
  std::optional<ProjectMedia> media;
  std::vector<ProjectCaption> captions;
  int selected_index = 0;
  bool operator==(const Project&) const = default;
};

// Reads a project file's bytes (version 1 or 2). The error is a sentence for the user: "The
// project file is damaged: …" or, for a later format, one that says a newer Quorvex wrote it.
Result<Project> read_project(std::string_view bytes);

// The file's text: what read_project reads back as the same project; version 2 when some
// caption has a style, else version 1.
std::string write_project(const Project& project);

// What the page hands over to save: the captions and the editor's settings as in the file, and
// which media it shows, by path (picked or opened) or as a dropped file's name and size; the
// host fills in the rest from the file itself.
struct DroppedMedia {
  std::string name;
  std::uint64_t size = 0;
};
struct PageProject {
  std::vector<ProjectCaption> captions;
  int selected_index = 0;
  std::variant<std::monostate, std::string, DroppedMedia> media;
};

// Checks the page's content by the file's own rules; the error names what is off.
Result<PageProject> project_from_page(const nlohmann::ordered_json& value);

// Whether a style can hold `name` as its font: UTF-8 of at most kMaxFontNameUnits UTF-16 units
// and no control character (U+0000-U+001F, U+007F-U+009F), which the page's drawing could not
// quote.
bool is_font_name(std::string_view name);

// "image" or "video" for a path the editor takes, by its extension; "" otherwise.
std::string_view media_kind_of(std::string_view path);

}  // namespace quorvex
