/*
 * Looks up a file name's extension in one constant table by linear scan. The editor's answer goes
 * through the same lookup as the media type, so the two cannot disagree about which extension a
 * name has.
 */
#include "media/media_extensions.h"

#include <string>

#include "support/paths.h"
#include "support/text.h"

namespace quorvex {

namespace {

// Rows without a third value get EditorMedia::none from the member's default. Lookups return
// pointers into this static array, so they stay valid.
constexpr MediaExtension kExtensions[] = {
    {"png", "image/png", EditorMedia::picture},
    {"jpg", "image/jpeg", EditorMedia::picture},
    {"jpeg", "image/jpeg", EditorMedia::picture},
    {"webp", "image/webp", EditorMedia::picture},
    {"gif", "image/gif", EditorMedia::picture},
    {"heic", "image/heic", EditorMedia::picture},
    {"heif", "image/heif", EditorMedia::picture},
    {"mp4", "video/mp4", EditorMedia::video},
    {"mov", "video/quicktime", EditorMedia::video},
    {"webm", "video/webm", EditorMedia::video},
    {"m4v", "video/x-m4v", EditorMedia::video},
    // Known for the type of a dropped file only: the editor refuses them.
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"mkv", "video/x-matroska"},
    {"ogv", "video/ogg"},
    {"avi", "video/x-msvideo"},
    {"txt", "text/plain"},
    {"pdf", "application/pdf"},
};

}  // namespace

std::span<const MediaExtension> media_extensions() { return kExtensions; }

const MediaExtension* media_extension_of(std::string_view path) {
  // Cut to the name first, so that a dot in a directory, as in "/a.png/readme", is not taken for
  // an extension.
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  // "clip.old.MOV" gives "mov"; a name ending in a dot gives an empty string, which matches no
  // row.
  const std::string extension = ascii_lower(name.substr(dot + 1));
  for (const MediaExtension& known : kExtensions)
    if (known.extension == extension) return &known;
  return nullptr;
}

EditorMedia editor_media_of(std::string_view path) {
  const MediaExtension* known = media_extension_of(path);
  // A known extension can still give none, as "pdf" does.
  return known ? known->editor : EditorMedia::none;
}

}  // namespace quorvex
