#pragma once
// Path strings as the file commands take them, and the path check against the scopes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/permissions.h"
#include "files/scopes.h"
#include "support/resolved_path.h"
#include "support/result.h"
#include "support/user_dirs.h"

namespace quorvex {

// Numbers of the well-known base directories (`baseDir`), 1 to kLastBaseDirectory.
inline constexpr std::int64_t kLastBaseDirectory = 23;

// The folder a `baseDir` number names, if the user has it.
std::optional<std::string> base_directory(std::int64_t number, const PathVariables& variables);

// The path in a command's `path` header, percent-encoded by the page: "missing file path"
// without the header, "path is not a valid UTF-8" when the decoded bytes are not UTF-8 text.
Result<std::string> decode_path_header(std::optional<std::string_view> header);

// Interprets one path string:
//   1. an absolute URL (scheme of two or more characters) must be a file URL with an empty or
//      "localhost" host; its decoded path is the file path;
//   2. a ".." component is refused;
//   3. a relative path is joined to `base_dir` when one is named.
Result<std::string> interpret_path(std::string_view text, std::optional<std::int64_t> base_dir,
                                   const PathVariables& variables);

// How a command words a failure of the system for its path ("failed to open file at path: ...").
using PathFailure = std::string (*)(const std::string& path, int error_number);

// What a command does with its path: a file given from outside may only be read.
enum class PathUse { Read, Write };

// The path check: the granted scope's deny entries refuse, its allow entries or the dialogs'
// scope admit, and for reading a file given from outside, by the name it was given; anything
// else is "forbidden path: " + path. It judges what the path really leads to (resolve_path)
// and hands that target, held open, to the command to open, and nothing else. A path that the
// scopes admit but that does not resolve fails with `failure`.
Result<ResolvedPath> resolve_checked(const std::string& path, PathUse use,
                                     const Admission& admission, const FileCommandScope& file_scope,
                                     const PathVariables& variables, PathFailure failure);

}  // namespace quorvex
