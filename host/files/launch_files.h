#pragma once
// Files handed to the application from outside: its command line, a file manager's "Open With",
// or a second launch passing its files on. The editor takes one the way it takes a picked file;
// this decides whether it can, and says why not in words for the user.
#include <string>
#include <string_view>

#include "files/scopes.h"
#include "support/result.h"

namespace quorvex {

// The extensions of the open dialog's filter, in its order: the pictures and videos the page
// takes from a path.
inline constexpr std::string_view kOpenableExtensions[] = {
    "png", "jpg", "jpeg", "webp", "gif", "heic", "heif", "mp4", "mov", "webm", "m4v"};

// The ASCII letters and digits after the path's last dot, lower-cased, when they run to its
// end; otherwise "". The page decides a picked file's kind by the same rule.
std::string openable_extension_of(std::string_view path);

// Checks that `path` (absolute) names a readable regular file of an openable type: the type by
// its extension, then the file itself by resolving the path once, opening where it leads and
// looking at what was opened. The error is a sentence that says why the file cannot be opened.
Result<GivenFile> check_openable_file(const std::string& path);

// Checks the file as above and admits it for reading, by the name it was given, to both
// scopes: the page may read it (stat, preview, export as source), never write it, and a link
// given this way admits nothing of where it points but the file it points to now. Touches
// the disk: call it off the main thread.
Result<void> admit_opened_file(const std::string& path, FileCommandScope& file_scope,
                               LocalMediaScope& media_scope);

}  // namespace quorvex
