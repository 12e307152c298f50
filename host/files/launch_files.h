#pragma once
// Files handed to the application from outside: its command line, a file manager's "Open With",
// or a second launch passing its files on. The editor takes one the way it takes a picked file;
// this decides whether it can, and says why not in words for the user.
#include <string>
#include <string_view>

#include "files/scopes.h"
#include "support/result.h"

namespace quorvex {

// Checks that `path` (absolute) names a readable regular file of an openable type: the type by
// its extension (a picture or video of the editor's, see media_extensions.h), then the file itself
// by resolving the path once, opening where it leads and looking at what was opened. The error is a
// sentence that says why the file cannot be opened.
Result<GivenFile> check_openable_file(const std::string& path);

// Checks the file as above and admits it for reading, by the name it was given, to both
// scopes: the page may read it (stat, preview, export as source), never write it, and a link
// given this way admits nothing of where it points but the file it points to now. Touches
// the disk: call it off the main thread.
Result<void> admit_opened_file(const std::string& path, FileCommandScope& file_scope,
                               LocalMediaScope& media_scope);

// Whether `path` names a project (by its extension, ".quorvex").
bool is_project_path(std::string_view path);

// Checks that `path` names a readable regular file, as above, and admits it to the file scope as
// a pick in the open dialog is: the user opened this project, and saving it goes back to it.
// Its media is admitted only once the project has been read. Touches the disk.
Result<void> admit_opened_project(const std::string& path, FileCommandScope& file_scope);

}  // namespace quorvex
