#include "files/launch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/media_extensions.h"
#include "support/fd_io.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "support/resolved_path.h"
#include "support/text.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

std::string sentence_for(int error_number) {
  std::string text = std::strerror(error_number);
  return text + ".";
}

}  // namespace

namespace {

Result<GivenFile> check_readable_file(const std::string& path) {
  // 2. The page's commands take text paths only.
  if (!is_valid_utf8(path)) return fail("Its name is not valid UTF-8 text.");
  // 3. The file itself: resolve the path once, open where it leads (without waiting on a pipe
  //    or a device), then look at what was opened rather than at the name again.
  const Resolution resolution = resolve_path(path);
  if (!resolution.path) return fail(sentence_for(resolution.error));
  const RegularFile file = open_regular(*resolution.path, O_RDONLY);
  if (file.wrong_type() && S_ISDIR(file.status.st_mode)) return fail("It is a folder, not a file.");
  if (file.wrong_type()) return fail("It is not a regular file.");
  if (!file) return fail(sentence_for(file.error));
  // 4. That it reads: one byte.
  char byte;
  const ReadCount got = read_fully(file.fd.get(), &byte, 1, 0);
  if (got.error) return fail(sentence_for(got.error));
  if (file.status.st_size == 0) return fail("The file is empty.");
  return GivenFile{path, file.status.st_dev, file.status.st_ino};
}

}  // namespace

Result<GivenFile> check_openable_file(const std::string& path) {
  // 1. The type, by the extension, as the page will judge it.
  if (editor_media_of(path) == EditorMedia::none)
    return fail(
        "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF), videos (MP4, MOV, WebM, "
        "M4V) and Quorvex projects only.");
  return check_readable_file(path);
}

bool is_project_path(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && ascii_lower(name.substr(dot + 1)) == "quorvex";
}

Result<void> admit_opened_project(const std::string& path, FileCommandScope& file_scope) {
  if (!is_project_path(path)) return fail("It is not a Quorvex project.");
  QUORVEX_TRY(given, check_readable_file(path));
  file_scope.allow_file(given.name);
  return {};
}

Result<void> admit_opened_file(const std::string& path, FileCommandScope& file_scope,
                               LocalMediaScope& media_scope) {
  QUORVEX_TRY(given, check_openable_file(path));
  file_scope.allow_given_file(given);
  media_scope.allow_given_file(std::move(given));
  return {};
}

}  // namespace quorvex
