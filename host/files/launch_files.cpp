#include "files/launch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/regular_file.h"
#include "support/resolved_path.h"
#include "support/utf8.h"

namespace quorvex {

std::string openable_extension_of(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size()) return {};
  std::string extension;
  for (char c : path.substr(dot + 1)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return {};
    extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return extension;
}

namespace {

std::string sentence_for(int error_number) {
  std::string text = std::strerror(error_number);
  return text + ".";
}

}  // namespace

Result<GivenFile> check_openable_file(const std::string& path) {
  // 1. The type, by the extension, as the page will judge it.
  const std::string extension = openable_extension_of(path);
  if (std::find(std::begin(kOpenableExtensions), std::end(kOpenableExtensions), extension) ==
      std::end(kOpenableExtensions))
    return fail(
        "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, "
        "M4V) only.");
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
  ssize_t got;
  do got = ::read(file.fd.get(), &byte, 1);
  while (got < 0 && errno == EINTR);
  if (got < 0) return fail(sentence_for(errno));
  if (file.status.st_size == 0) return fail("The file is empty.");
  return GivenFile{path, file.status.st_dev, file.status.st_ino};
}

Result<void> admit_opened_file(const std::string& path, FileCommandScope& file_scope,
                               LocalMediaScope& media_scope) {
  QUORVEX_TRY(given, check_openable_file(path));
  file_scope.allow_given_file(given);
  media_scope.allow_given_file(std::move(given));
  return {};
}

}  // namespace quorvex
