/*
 * Opens files relative to a folder descriptor, keeps only regular ones, and reads small ones
 * whole. Both open_regular and read_small_file go through open_regular_at, whose result is an open
 * descriptor, an error number, or neither for a wrong type. read_small_file turns these into
 * content, nothing or a message.
 */
#include "support/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/fd_io.h"

namespace quorvex {

namespace {

// What a refused file is, in words for a message.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

RegularFile open_regular_at(int folder, const char* name, int flags, mode_t mode) {
  RegularFile out;
  UniqueFd fd(::openat(folder, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd) {
    out.error = errno;
    return out;
  }
  if (::fstat(fd.get(), &out.status) != 0) {
    out.error = errno;
    return out;
  }
  // Leaves error at 0, which wrong_type() relies on; fd closes on return, while the status stays
  // for kind_of.
  if (!S_ISREG(out.status.st_mode)) return out;
  if (!(flags & O_NONBLOCK)) {
    const int now = ::fcntl(fd.get(), F_GETFL);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is cleared.
    if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) {
      out.error = errno;
      return out;
    }
  }
  out.fd = std::move(fd);
  return out;
}

RegularFile open_regular(const ResolvedPath& path, int flags, mode_t mode) {
  return open_regular_at(path.folder.get(), path.name.c_str(), flags | O_NOFOLLOW, mode);
}

Result<std::optional<std::string>> read_small_file(const std::string& path, std::size_t limit) {
  RegularFile file = open_regular_at(AT_FDCWD, path.c_str(), O_RDONLY);
  if (!file && file.error == ENOENT) return std::optional<std::string>();
  // Must precede the next check: a wrong type has error 0, which strerror would not explain.
  if (file.wrong_type()) return fail("it is " + kind_of(file.status.st_mode));
  if (!file) return fail(std::strerror(file.error));
  const auto too_large = [&] {
    return fail("it is larger than " + std::to_string(limit) + " bytes");
  };
  if (static_cast<std::uint64_t>(file.status.st_size) > limit) return too_large();
  // Read one byte past the limit: a file that grew since its status was taken is caught too.
  std::string text(limit + 1, '\0');
  const ReadCount got = read_fully(file.fd.get(), text.data(), text.size());
  if (got.error) return fail(std::strerror(got.error));
  // With a limit of 10, the buffer holds 11 bytes: 10 read pass, 11 are refused.
  if (got.bytes > limit) return too_large();
  text.resize(got.bytes);
  return std::optional<std::string>(std::move(text));
}

}  // namespace quorvex
