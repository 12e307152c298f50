// File work of the "fs" commands: metadata, the whole-file write, handles held open.
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "support/platform.h"
#include "support/random.h"

namespace quorvex {

std::string system_message(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

namespace {

Json time_ms(const std::optional<std::int64_t>& ms) { return ms ? Json(*ms) : Json(nullptr); }

std::string write_failure(const std::string& path, int error_number) {
  return "failed to write bytes to file at path: " + path +
         " with error: " + system_message(error_number);
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

// The refusal of anything but a regular file (a folder fails as opening it for writing would).
std::string not_regular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return open_failure(path, EISDIR);
  return "failed to open file at path: " + path + " with error: the path names " + kind_of(mode) +
         ", not a regular file";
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

// Opens a fresh temporary file in the folder, created with `mode` under the umask.
UniqueFd open_temporary(int folder, std::uint32_t mode, std::string* name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto hex = random_hex(8);
    if (!hex) return UniqueFd();
    *name = ".quorvex-" + *hex + ".tmp";
    UniqueFd fd(::openat(folder, name->c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

// Puts the temporary file in the target's place; with `exclusive`, only if nothing is there.
int replace_with(int folder, const std::string& temporary, const std::string& name,
                 bool exclusive) {
  if (!exclusive)
    return ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
  const int error = platform::rename_exclusive(folder, temporary.c_str(), name.c_str());
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system without exclusive rename: a hard link fails just as atomically if the
  // target exists.
  if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, temporary.c_str(), 0);
  return 0;
}

// Makes a rename in the folder last: without this a power cut may leave the old name.
void sync_folder(int folder) {
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable) ::fsync(readable.get());
}

// Writes the bytes into the open file in place of its content. The old content is lost once
// the file is cut, so the free space is checked first: a full disk refuses the write instead.
Result<void> write_over(const std::string& path, int fd, const Bytes& data) {
  struct statvfs space;
  if (::fstatvfs(fd, &space) == 0) {
    // Blocks kept back for the administrator are free only to the administrator.
    const std::uint64_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
    if (data.size() > blocks * space.f_frsize) return fail(write_failure(path, ENOSPC));
  }
  int error = 0;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) error = errno;
  if (error == 0) error = write_all(fd, data.data(), data.size());
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (error) return fail(write_failure(path, error));
  return {};
}

// The appending write: opens (or creates) the file and adds the bytes at its end.
Result<void> append_to(const std::string& path, const ResolvedPath& target, const Bytes& data,
                       const WriteSettings& s) {
  if (target.status && !S_ISREG(target.status->st_mode))
    return fail(not_regular(path, target.status->st_mode));
  int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY;
  if (s.create || s.create_new) flags |= O_CREAT;
  if (s.create_new) flags |= O_EXCL;
  UniqueFd fd(target.open(flags, s.mode));
  if (!fd) return fail(open_failure(path, errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(open_failure(path, errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path, st.st_mode));
  int error = write_all(fd.get(), data.data(), data.size());
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  if (error) return fail(write_failure(path, error));
  return {};
}

// Writes the bytes to a temporary file in the target's folder and gives it the target's
// name: the new file, or the replacement of `old` (open for writing as `current`, and giving
// its owner, group and permission bits to the replacement). Falls back to writing `current`
// in place where a replacement could not keep the file's owner or the folder takes no new
// file. `*raced` is set when a file took the new file's name meanwhile.
Result<void> write_replacement(const std::string& path, const ResolvedPath& target,
                               const Bytes& data, const WriteSettings& s, int current,
                               const struct stat* old, bool* raced) {
  const int folder = target.folder.get();
  std::string temporary;
  UniqueFd fresh = open_temporary(folder, old ? 0600 : s.mode, &temporary);
  if (!fresh) {
    const int error = errno;
    if (old && (error == EACCES || error == EPERM)) return write_over(path, current, data);
    return fail(open_failure(path, error));
  }
  auto discard = [&] { ::unlinkat(folder, temporary.c_str(), 0); };
  int error = 0;
  if (old) {
    // 1. The owner and group stay. Where they cannot (another user's file that this user may
    //    write), the file is written in place instead, as opening it for writing would.
    struct stat mine;
    if (::fstat(fresh.get(), &mine) != 0) error = errno;
    if (error == 0 && (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) &&
        ::fchown(fresh.get(), old->st_uid, old->st_gid) != 0) {
      discard();
      return write_over(path, current, data);
    }
    // 2. So do the permission bits (after the owner: a change of owner clears set-id bits).
    if (error == 0 && ::fchmod(fresh.get(), old->st_mode & 07777) != 0) error = errno;
  }
  // 3. Every byte, on the disk before the name changes: a power cut leaves the old file or the
  //    new one, never an empty one.
  if (error == 0) error = write_all(fresh.get(), data.data(), data.size());
  if (error == 0 && ::fsync(fresh.get()) != 0) error = errno;
  if (::close(fresh.release()) != 0 && error == 0) error = errno;
  if (error) {
    discard();
    return fail(write_failure(path, error));
  }
  // 4. The name, in one step. A new file never replaces one that appeared meanwhile.
  if (int rename_error = replace_with(folder, temporary, target.name, !old)) {
    discard();
    if (rename_error == EEXIST && !s.create_new) {
      *raced = true;
      return {};
    }
    if (rename_error == EEXIST) return fail(open_failure(path, EEXIST));
    return fail(write_failure(path, rename_error));
  }
  sync_folder(folder);
  return {};
}

}  // namespace

std::string open_failure(const std::string& path, int error_number) {
  return "failed to open file at path: " + path + " with error: " + system_message(error_number);
}

std::string metadata_failure(const std::string& path, int error_number) {
  return "failed to get metadata of path: " + path + " with error: " + system_message(error_number);
}

Result<Json> file_metadata(const std::string& path, const ResolvedPath& target) {
  // The end of the path's links, as resolved: a link that took its place since is not
  // followed.
  platform::FileStatus st;
  if (int error = platform::file_status(target.folder.get(), target.name.c_str(), &st))
    return fail(metadata_failure(path, error));
  if (S_ISLNK(st.mode)) return fail(metadata_failure(path, ELOOP));
  Json m = Json::object();
  m["isFile"] = S_ISREG(st.mode);
  m["isDirectory"] = S_ISDIR(st.mode);
  m["isSymlink"] = false;  // links were followed
  m["size"] = st.size;
  m["mtime"] = time_ms(st.modified_ms);
  m["atime"] = time_ms(st.accessed_ms);
  m["birthtime"] = time_ms(st.born_ms);
  m["readonly"] = (st.mode & 0222) == 0;
  m["fileAttributes"] = nullptr;
  m["dev"] = st.device;
  m["ino"] = st.inode;
  m["mode"] = st.mode;
  m["nlink"] = st.links;
  m["uid"] = st.owner;
  m["gid"] = st.group;
  m["rdev"] = st.special_device;
  m["blksize"] = st.block_size;
  m["blocks"] = st.blocks;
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

Result<void> write_whole_file(const std::string& path, const ResolvedPath& target,
                              const Bytes& data, const WriteSettings& s) {
  if (s.append) return append_to(path, target, data, s);
  // A second round only when a file took a new file's name while it was being written.
  for (int round = 0; round < 2; ++round) {
    // 1. What the name holds now, links not followed: a link that took the place of what
    //    was resolved is refused, not followed.
    struct stat named;
    const bool exists =
        ::fstatat(target.folder.get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return fail(open_failure(path, errno));
    if (exists && s.create_new) return fail(open_failure(path, EEXIST));
    if (!exists && !s.create && !s.create_new) return fail(open_failure(path, ENOENT));
    if (exists && S_ISLNK(named.st_mode)) return fail(open_failure(path, ELOOP));
    if (exists && !S_ISREG(named.st_mode)) return fail(not_regular(path, named.st_mode));
    bool raced = false;
    if (!exists) {
      auto written = write_replacement(path, target, data, s, -1, nullptr, &raced);
      if (!written || !raced) return written;
      continue;
    }

    // 2. An existing file is replaced only where opening it for writing is allowed: the
    //    open itself is the test, as the system judges it (modes, owners, access lists,
    //    read-only mounts). Non-blocking, so that a FIFO put in its place cannot hold the
    //    worker.
    UniqueFd current(target.open(O_WRONLY | O_NONBLOCK | O_NOCTTY));
    if (!current) return fail(open_failure(path, errno));
    struct stat old;
    if (::fstat(current.get(), &old) != 0) return fail(open_failure(path, errno));
    if (!S_ISREG(old.st_mode)) return fail(not_regular(path, old.st_mode));
    // 3. A file with several names: every name must see the new content.
    if (old.st_nlink > 1) return write_over(path, current.get(), data);
    return write_replacement(path, target, data, s, current.get(), &old, &raced);
  }
  return fail(open_failure(path, EEXIST));
}

Result<std::uint64_t> OpenHandle::write(const Bytes& data) {
  std::lock_guard lock(lock_);
  if (int error = write_all(file_.fd(), data.data(), data.size()))
    return fail("failed to write bytes to file with error: " + system_message(error));
  return static_cast<std::uint64_t>(data.size());
}

Result<std::shared_ptr<OpenHandle>> open_file(const std::string& path, const ResolvedPath& target,
                                              const OpenSettings& s) {
  const bool writes = s.write || s.append;
  // Creating or cutting a file needs write access, as does nothing at all.
  if ((!s.read && !writes) || ((s.truncate || s.create || s.create_new) && !writes))
    return fail(open_failure(path, EINVAL));
  // Only regular files: a FIFO would hold the worker until a peer opens it, a device or
  // socket is nothing the page writes.
  if (target.status && !S_ISREG(target.status->st_mode))
    return fail(not_regular(path, target.status->st_mode));
  int flags = O_NONBLOCK | O_NOCTTY | (s.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  if (s.append) flags |= O_APPEND;
  if (s.truncate) flags |= O_TRUNC;
  if (s.create || s.create_new) flags |= O_CREAT;
  if (s.create_new) flags |= O_EXCL;
  // Extra flags from the page may only change how the file is used, not what is opened or how.
  flags |= s.custom_flags & (O_NOATIME | O_SYNC | O_DSYNC);
  UniqueFd fd(target.open(flags, s.mode));
  if (!fd) return fail(open_failure(path, errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(open_failure(path, errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path, st.st_mode));
  // Non-blocking was for the open; later writes block as the page expects unless it asked.
  if (!(s.custom_flags & O_NONBLOCK)) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::make_shared<OpenHandle>(fd.release());
}

Result<std::uint32_t> ResourceTable::add(const std::string& view,
                                         std::shared_ptr<OpenHandle> handle) {
  std::lock_guard lock(mutex_);
  auto& held = views_[view];
  if (held.size() >= kMaxHeldFiles) return fail(too_many_held_files());
  const std::uint32_t rid = next_++;
  held[rid] = std::move(handle);
  return rid;
}

bool ResourceTable::full(const std::string& view) const {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  return v != views_.end() && v->second.size() >= kMaxHeldFiles;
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

std::string too_many_held_files() {
  return "too many files held open by this page (at most " + std::to_string(kMaxHeldFiles) +
         "): close one first";
}

std::string invalid_resource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

}  // namespace quorvex
