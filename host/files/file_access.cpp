// File work of the "fs" commands: metadata, the whole-file write, handles held open.
#include "files/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "files/file_replacement.h"
#include "support/platform.h"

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

std::string not_regular_kind(const std::string& path, std::string_view kind) {
  return "failed to open file at path: " + path + " with error: the path names " +
         std::string(kind) + ", not a regular file";
}

// The refusal of anything but a regular file (a folder fails as opening it for writing would).
std::string not_regular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return open_failure(path, EISDIR);
  return not_regular_kind(path, file_kind(mode));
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
  ReplaceSettings settings;
  settings.create = s.create;
  settings.create_new = s.create_new;
  settings.mode = s.mode;
  settings.in_place_fallback = true;  // the bytes are all here: checked to fit before the cut
  static constexpr ReplaceTexts kTexts{open_failure, write_failure, not_regular_kind};
  QUORVEX_TRY(replacement, FileReplacement::begin(path, target, settings, kTexts));
  QUORVEX_CHECK(replacement.write_content(data));
  return replacement.commit();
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

Result<std::uint32_t> HeldFiles::add(const std::string& view, std::shared_ptr<OpenHandle> handle) {
  std::lock_guard lock(mutex_);
  auto& held = views_[view];
  if (held.size() >= kMaxHeldFiles) return fail(too_many_held_files());
  const std::uint32_t rid = next_++;
  held[rid] = std::move(handle);
  return rid;
}

bool HeldFiles::full(const std::string& view) const {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  return v != views_.end() && v->second.size() >= kMaxHeldFiles;
}

std::shared_ptr<OpenHandle> HeldFiles::find(const std::string& view, std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  if (v == views_.end()) return nullptr;
  auto h = v->second.find(rid);
  return h == v->second.end() ? nullptr : h->second;
}

std::shared_ptr<OpenHandle> HeldFiles::take(const std::string& view, std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto v = views_.find(view);
  if (v == views_.end()) return nullptr;
  auto h = v->second.find(rid);
  if (h == v->second.end()) return nullptr;
  auto handle = std::move(h->second);
  v->second.erase(h);
  return handle;
}

void HeldFiles::drop_view(const std::string& view) {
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
