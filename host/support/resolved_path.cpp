#include "support/resolved_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/paths.h"

namespace quorvex {

namespace {

// The system's own limit on the links of one path.
constexpr int kMaxLinks = 40;

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::optional<std::string> read_link_at(int folder, const std::string& name, int& error) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (n < 0) {
    error = errno;
    return std::nullopt;
  }
  if (static_cast<std::size_t>(n) >= target.size()) {
    error = ENAMETOOLONG;
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Opens a folder by path (links followed: where it really is is read back from the
// descriptor) and finds its canonical path.
UniqueFd open_folder(const std::string& path, std::string& canonical, int& error) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return {};
  }
  int unknown = 0;
  if (auto known = detail::descriptor_path(fd.get(), unknown)) {
    canonical = std::move(*known);
    return fd;
  }
  // Without /proc: resolve the name, then walk the canonical path without following links,
  // so that the descriptor held is the folder that the name resolved to.
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) {
    error = errno;
    return {};
  }
  canonical = buffer;
  return detail::open_canonical_folder(canonical, error);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string ResolvedPath::judged() const {
  return name == "." ? folder_path : join(folder_path, name);
}

int ResolvedPath::open(int flags, mode_t mode) const {
  return ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

namespace detail {

std::optional<std::string> descriptor_path(int fd, int& error) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
    error = n < 0 ? errno : ENAMETOOLONG;
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(n));
  // A folder removed meanwhile reads "<path> (deleted)", one in another mount namespace
  // something relative: either way the text no longer names this folder.
  struct stat by_fd, by_name;
  if (path.front() != '/' || ::fstat(fd, &by_fd) != 0 || ::stat(path.c_str(), &by_name) != 0 ||
      by_fd.st_dev != by_name.st_dev || by_fd.st_ino != by_name.st_ino) {
    error = ENOENT;
    return std::nullopt;
  }
  return path;
}

UniqueFd open_canonical_folder(const std::string& canonical, int& error) {
  if (canonical.empty() || canonical.front() != '/') {
    error = EINVAL;
    return {};
  }
  UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string_view view : path_components(canonical)) {
    const std::string part(view);
    if (!fd) break;
    // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY then refuses.
    fd = UniqueFd(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd) error = errno;
  return fd;
}

}  // namespace detail

Resolution resolve_path(std::string_view path_view) {
  // 1. Split the path into its folder and its last component.
  // 2. Open the folder and read its canonical path from the descriptor.
  // 3. When the last component is a symbolic link, continue from its target (a relative one
  //    from the link's canonical folder); otherwise the chain ends here, whether the last
  //    component exists or not.
  Resolution out;
  std::string path(path_view);
  if (path.empty()) {
    out.error = ENOENT;
    return out;
  }
  for (int links = 0;;) {
    const bool absolute = path.front() == '/';
    std::vector<std::string> parts;
    for (std::string_view part : path_components(path)) parts.emplace_back(part);
    std::string folder = absolute ? "/" : "";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
      folder = folder.empty() ? parts[i] : join(folder, parts[i]);
    if (folder.empty()) folder = ".";

    ResolvedPath resolved;
    if (parts.empty() || parts.back() == "..") {
      // The root folder, the working folder, or a path that ends by climbing: the folder
      // itself is the file. Its canonical path cannot end in a link or "..", so the next
      // round ends the chain (the root folder stands for itself).
      std::string canonical;
      UniqueFd whole =
          open_folder(parts.empty() ? (absolute ? "/" : ".") : path, canonical, out.error);
      if (!whole) return out;
      if (canonical == "/") {
        resolved.folder = std::move(whole);
        resolved.folder_path = "/";
        resolved.name = ".";
        struct stat st;
        if (::fstat(resolved.folder.get(), &st) != 0) {
          out.error = errno;
          return out;
        }
        resolved.status = st;
        out.path = std::move(resolved);
        return out;
      }
      path = std::move(canonical);
      continue;
    }

    resolved.folder = open_folder(folder, resolved.folder_path, out.error);
    if (!resolved.folder) return out;
    resolved.name = parts.back();
    struct stat st;
    if (::fstatat(resolved.folder.get(), resolved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        out.error = errno;
        return out;
      }
      out.path = std::move(resolved);
      return out;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved.status = st;
      out.path = std::move(resolved);
      return out;
    }
    if (++links > kMaxLinks) {
      out.error = ELOOP;
      return out;
    }
    auto target = read_link_at(resolved.folder.get(), resolved.name, out.error);
    if (!target) return out;
    if (target->empty()) {
      out.error = ENOENT;
      return out;
    }
    path = target->front() == '/' ? std::move(*target) : join(resolved.folder_path, *target);
  }
}

}  // namespace quorvex
