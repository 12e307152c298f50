#pragma once
// The project file, `.quorvex`: the media a user captioned, the captions and the editor's
// settings, as small versioned JSON text (UTF-8, at most kMaxProjectBytes):
//
//   {
//     "format": "quorvex-project",
//     "version": 1,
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
//                                               end not)
//     "editor": {"selectedIndex": 0}            the selected card
//   }
//
// A file is outside input: the reader refuses anything off (unknown or repeated keys, other
// types, numbers out of range, nesting deeper than the format has) with a sentence for the
// user. A newer version is refused as such, so that an old Quorvex never half-reads it.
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
inline constexpr int kProjectVersion = 1;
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

struct ProjectCaption {
  std::string text;
  int position = 50;
  std::optional<std::int64_t> start_ms, end_ms;  // absent: from the start, to the end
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

// Reads a project file's bytes. The error is a sentence for the user: "The project file is
// damaged: …" or, for a later format, one that says a newer Quorvex wrote it.
Result<Project> read_project(std::string_view bytes);

// The file's text: what read_project reads back as the same project.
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

// "image" or "video" for a path the editor takes, by its extension; "" otherwise.
std::string_view media_kind_of(std::string_view path);

}  // namespace quorvex
