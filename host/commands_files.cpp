// File work of the "fs" commands: metadata, the whole-file write, handles held open.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "commands_fs.h"

namespace quorvex {

std::string system_message(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

namespace {

Json time_ms(bool known, const statx_timestamp& t) {
  if (!known) return nullptr;
  // Whole milliseconds, rounded down (tv_nsec is never negative).
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string open_failure(const std::string& path, int error_number) {
  return "failed to open file at path: " + path + " with error: " + system_message(error_number);
}

std::string write_failure(const std::string& path, int error_number) {
  return "failed to write bytes to file at path: " + path +
         " with error: " + system_message(error_number);
}

// Writes every byte; 0 on success, else the error number.
int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Follows symbolic links from `path` to the file they name (which may not exist yet), so that
// replacing the file replaces the link's target and keeps the link.
Result<std::string> final_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return fail(open_failure(path, errno));
    if (n == 0 || n >= static_cast<ssize_t>(sizeof buffer))
      return fail(open_failure(path, ENAMETOOLONG));
    std::string target(buffer, static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
    }
    path = std::move(target);
  }
  return fail(open_failure(path, ELOOP));
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a fresh temporary file in `folder`, created with `mode` under the umask.
int open_temporary(const std::string& folder, std::uint32_t mode, std::string* name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint8_t random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    *name = (folder == "/" ? "" : folder) + "/.quorvex-" + hex + ".tmp";
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Puts the temporary file in place of the target; with `exclusive`, only if none exists.
int replace_with(const std::string& temporary, const std::string& target, bool exclusive) {
  if (!exclusive) return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without exclusive rename: a hard link fails just as atomically if the
  // target exists.
  if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

// The in-place write: append, or a target that is not a regular file (a device, a pipe), or a
// folder that refuses a temporary file.
Result<void> write_in_place(const std::string& path, const std::string& target, const Bytes& data,
                            const WriteSettings& s) {
  int flags = O_WRONLY | O_CLOEXEC | (s.append ? O_APPEND : O_TRUNC);
  if (s.create || s.create_new) flags |= O_CREAT;
  if (s.create_new) flags |= O_EXCL;
  int fd = ::open(target.c_str(), flags, s.mode);
  if (fd < 0) return fail(open_failure(path, errno));
  int error = write_all(fd, data.data(), data.size());
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error) return fail(write_failure(path, error));
  return {};
}

}  // namespace

Result<Json> file_metadata(const std::string& path) {
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return fail("failed to get metadata of path: " + path +
                " with error: " + system_message(errno));
  Json m = Json::object();
  m["isFile"] = S_ISREG(st.stx_mode);
  m["isDirectory"] = S_ISDIR(st.stx_mode);
  m["isSymlink"] = false;  // links were followed
  m["size"] = st.stx_size;
  m["mtime"] = time_ms(st.stx_mask & STATX_MTIME, st.stx_mtime);
  m["atime"] = time_ms(st.stx_mask & STATX_ATIME, st.stx_atime);
  m["birthtime"] = time_ms(st.stx_mask & STATX_BTIME, st.stx_btime);
  m["readonly"] = (st.stx_mode & 0222) == 0;
  m["fileAttributes"] = nullptr;
  m["dev"] = static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
  m["ino"] = st.stx_ino;
  m["mode"] = st.stx_mode;
  m["nlink"] = st.stx_nlink;
  m["uid"] = st.stx_uid;
  m["gid"] = st.stx_gid;
  m["rdev"] = static_cast<std::uint64_t>(makedev(st.stx_rdev_major, st.stx_rdev_minor));
  m["blksize"] = st.stx_blksize;
  m["blocks"] = st.stx_blocks;
  return m;
}

Result<Bytes> write_body(bool raw_body, Bytes body) {
  if (raw_body) return body;
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return fail("unexpected invoke body");
  Bytes bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    // Non-negative integers only; their low eight bits.
    if (element.is_number_unsigned())
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>() & 0xFF));
    else if (element.is_number_integer() && element.get<std::int64_t>() >= 0)
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>() & 0xFF));
  }
  return bytes;
}

Result<void> write_whole_file(const std::string& path, const Bytes& data, const WriteSettings& s) {
  auto resolved = final_target(path);
  if (!resolved) return fail(resolved.error());
  const std::string& target = *resolved;
  if (s.append) return write_in_place(path, target, data, s);

  // 1. What is there now decides the mode bits and whether replacing is allowed.
  struct stat old;
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(open_failure(path, errno));
  if (exists && s.create_new) return fail(open_failure(path, EEXIST));
  if (!exists && !s.create && !s.create_new) return fail(open_failure(path, ENOENT));
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(path, target, data, s);

  // 2. Every byte goes to a temporary file beside the target first.
  std::string temporary;
  int fd = open_temporary(folder_of(target), exists ? 0600 : s.mode, &temporary);
  if (fd < 0) {
    const int error = errno;
    // A folder that takes no new file: an existing file can still be written in place.
    if (exists && (error == EACCES || error == EPERM || error == EROFS))
      return write_in_place(path, target, data, s);
    return fail(open_failure(path, error));
  }
  int error = write_all(fd, data.data(), data.size());
  if (error == 0 && exists) {
    // The replaced file keeps its permission bits and, where allowed, its owner.
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* only the owner may differ */
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return fail(write_failure(path, error));
  }
  // 3. Then it takes the target's place in one step.
  if (int rename_error = replace_with(temporary, target, s.create_new)) {
    ::unlink(temporary.c_str());
    if (rename_error == EEXIST) return fail(open_failure(path, EEXIST));
    return fail(write_failure(path, rename_error));
  }
  return {};
}

Result<std::uint64_t> OpenHandle::write(const Bytes& data) {
  std::lock_guard lock(lock_);
  if (int error = write_all(file_.fd(), data.data(), data.size()))
    return fail("failed to write bytes to file with error: " + system_message(error));
  return static_cast<std::uint64_t>(data.size());
}

Result<std::shared_ptr<OpenHandle>> open_file(const std::string& path, const OpenSettings& s) {
  const bool writes = s.write || s.append;
  // Creating or cutting a file needs write access, as does nothing at all.
  if ((!s.read && !writes) || ((s.truncate || s.create || s.create_new) && !writes))
    return fail(open_failure(path, EINVAL));
  int flags = O_CLOEXEC | (s.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  if (s.append) flags |= O_APPEND;
  if (s.truncate) flags |= O_TRUNC;
  if (s.create || s.create_new) flags |= O_CREAT;
  if (s.create_new) flags |= O_EXCL;
  // Extra flags from the page may only change how the file is used, not what is opened or how.
  flags |= s.custom_flags & (O_NOFOLLOW | O_NOATIME | O_SYNC | O_DSYNC | O_NONBLOCK);
  int fd = ::open(path.c_str(), flags, s.mode);
  if (fd < 0) return fail(open_failure(path, errno));
  return std::make_shared<OpenHandle>(fd);
}

std::uint32_t ResourceTable::add(const std::string& view, std::shared_ptr<OpenHandle> handle) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  views_[view][rid] = std::move(handle);
  return rid;
}

std::shared_ptr<OpenHandle> ResourceTable::find(const std::string& view, std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  if (v == views_.end()) return nullptr;
  auto h = v->second.find(rid);
  return h == v->second.end() ? nullptr : h->second;
}

std::shared_ptr<OpenHandle> ResourceTable::take(const std::string& view, std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  if (v == views_.end()) return nullptr;
  auto h = v->second.find(rid);
  if (h == v->second.end()) return nullptr;
  auto handle = std::move(h->second);
  v->second.erase(h);
  return handle;
}

void ResourceTable::drop_view(const std::string& view) {
  std::map<std::uint64_t, std::shared_ptr<OpenHandle>> dropped;
  std::lock_guard lock(mutex_);
  if (auto v = views_.find(view); v != views_.end()) {
    dropped.swap(v->second);
    views_.erase(v);
  }
}

std::string invalid_resource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace quorvex
