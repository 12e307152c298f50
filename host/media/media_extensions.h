#pragma once
// The file extensions the host knows, with their media types: the type a dropped file reaches
// the page with, and which files the editor takes as a picture or a video (the page's own
// table, page/src/media_extensions.json, must agree; a test compares them).
#include <span>
#include <string_view>

namespace quorvex {

enum class EditorMedia { none, picture, video };

struct MediaExtension {
  std::string_view extension;  // lower case, without the dot
  std::string_view type;
  EditorMedia editor = EditorMedia::none;
};

std::span<const MediaExtension> media_extensions();

// The entry for the extension of a path's last component, letter case aside; nullptr when it
// has none or an unknown one.
const MediaExtension* media_extension_of(std::string_view path);

// What the editor takes the file at `path` as, by its extension: the page's rule (the letters
// and digits after the last dot of the name, letter case aside) gives the same answer, since
// every extension of the table is made of letters and digits.
EditorMedia editor_media_of(std::string_view path);

}  // namespace quorvex
