#pragma once
// Where a path really leads, held by descriptor, so that what a scope judged is what gets
// opened. A path check by name followed by an open by name judges two different files as soon
// as a symbolic link changes in between; here the folder that holds the file is opened first,
// its canonical path is read from that descriptor, and the last component is then opened
// inside it without following links.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// A file descriptor closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The end of a path's chain of symbolic links: the folder that holds it, open as a path-only
// descriptor (O_PATH), that folder's canonical path, and the last component's name in it.
struct ResolvedPath {
  UniqueFd folder;
  std::string folder_path;
  // Never empty, never "." or ".." except "." for the root folder itself; not a symbolic link
  // when it was resolved.
  std::string name;
  // The last component's own status (links not followed), when it existed.
  std::optional<struct stat> status;

  // The canonical path of the file: what scopes judge.
  std::string judged() const;
  // openat(folder, name) with O_NOFOLLOW and O_CLOEXEC added: a link that took the name's
  // place since it was resolved fails with ELOOP instead of being followed.
  int open(int flags, mode_t mode = 0) const;
};

// The outcome of resolving: the path, or the error number that stopped it.
struct Resolution {
  std::optional<ResolvedPath> path;
  int error = 0;
};

// Follows every symbolic link of the path's chain (up to 40, as the system does), opens the
// folder that holds the end of the chain and reads that folder's canonical path from its
// descriptor. The last component need not exist: a new file is judged by its canonical folder
// and its name. Fails when a folder on the way is missing or not searchable.
Resolution resolve_path(std::string_view path);

namespace detail {
// Opens a folder given by its canonical path one component at a time, never following a
// symbolic link: the way to hold a folder where /proc/self/fd cannot tell a descriptor's
// path. Fails with ELOOP or ENOTDIR when a component is no longer a plain folder.
UniqueFd open_canonical_folder(const std::string& canonical, int& error);
// The canonical path of a folder's descriptor through /proc/self/fd, checked against the
// descriptor (device and inode), or nothing with `error` set.
std::optional<std::string> descriptor_path(int fd, int& error);
}  // namespace detail

}  // namespace quorvex
