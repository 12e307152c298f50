#include "opened_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

Result<void> check_openable_file(const std::string& path) {
  // 1. The type, by the extension, as the page will judge it.
  const std::string extension = openable_extension_of(path);
  if (std::find(std::begin(kOpenableExtensions), std::end(kOpenableExtensions), extension) ==
      std::end(kOpenableExtensions))
    return fail(
        "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, "
        "M4V) only.");
  // 2. The page's commands take text paths only.
  if (!is_valid_utf8(path)) return fail("Its name is not valid UTF-8 text.");
  // 3. The file itself: open it (without waiting on a pipe or a device), then look at what
  //    was opened rather than at the name again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(sentence_for(errno));
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  const int stat_error = errno;
  // 4. A folder opens with O_RDONLY but reads nothing; read one byte to see that it reads.
  char byte;
  const ssize_t got = stated && S_ISREG(st.st_mode) ? ::read(fd, &byte, 1) : 0;
  const int read_error = errno;
  ::close(fd);
  if (!stated) return fail(sentence_for(stat_error));
  if (S_ISDIR(st.st_mode)) return fail("It is a folder, not a file.");
  if (!S_ISREG(st.st_mode)) return fail("It is not a regular file.");
  if (got < 0) return fail(sentence_for(read_error));
  if (st.st_size == 0) return fail("The file is empty.");
  return {};
}

}  // namespace quorvex
