// New content put in a file's place (see file_replacement.h for the rules).
#include "files/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "support/platform.h"
#include "support/random.h"

namespace quorvex {

namespace {

constexpr std::string_view kPrefix = ".quorvex-";
constexpr std::size_t kHexDigits = 16;
// The main temporary's and the scratch file's endings, and the one an earlier version gave its
// video (still cleaned up).
constexpr std::string_view kEndings[] = {".tmp", ".mdat.tmp", ".mp4.tmp"};

bool is_our_temporary(std::string_view name) {
  if (!name.starts_with(kPrefix) || name.size() <= kPrefix.size() + kHexDigits) return false;
  const std::string_view hex = name.substr(kPrefix.size(), kHexDigits);
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  const std::string_view ending = name.substr(kPrefix.size() + kHexDigits);
  for (std::string_view e : kEndings)
    if (ending == e) return true;
  return false;
}

// Opens a fresh file of our naming in the folder, created with `mode` under the umask, and
// locks it: a lock shows the cleanup of another run that the file is in use.
UniqueFd open_ours(int folder, std::string_view ending, std::uint32_t mode, std::string* name,
                   const std::string& hex) {
  *name = std::string(kPrefix) + hex + std::string(ending);
  UniqueFd fd(
      ::openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd) ::flock(fd.get(), LOCK_EX | LOCK_NB);
  return fd;
}

// Puts the temporary file in the target's place; with `exclusive`, only if nothing is there.
int rename_into_place(int folder, const std::string& temporary, const std::string& name,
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

// 0 when `size` bytes fit on the disk of the open file, else ENOSPC. The old content is lost
// once the file is cut, so a write in place checks first: a full disk refuses the write instead.
int check_space(int fd, std::uint64_t size) {
  struct statvfs space;
  if (::fstatvfs(fd, &space) != 0) return 0;
  // Blocks kept back for the administrator are free only to the administrator.
  const std::uint64_t blocks = ::geteuid() == 0 ? space.f_bfree : space.f_bavail;
  return size > blocks * space.f_frsize ? ENOSPC : 0;
}

// Copies the whole of `from` over the content of `to`; 0 or the error number.
int copy_over(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return errno;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (int error = check_space(to, size)) return error;
  if (::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) < 0) return errno;
  off_t in = 0;
  std::vector<std::uint8_t> buffer;
  while (static_cast<std::uint64_t>(in) < size) {
    const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size - in, 0);
    if (n > 0) continue;
    if (n == 0) return EIO;  // the temporary file shrank: nobody else writes it
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // Where the kernel cannot copy between these files: through a buffer.
    buffer.resize(1 << 20);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - in));
    const ReadCount got = read_fully(from, buffer.data(), want, static_cast<std::uint64_t>(in));
    if (got.error) return got.error;
    if (got.bytes == 0) return EIO;
    if (int error = write_all(to, buffer.data(), got.bytes)) return error;
    in += static_cast<off_t>(got.bytes);
  }
  if (::fsync(to) != 0 && errno != EINVAL) return errno;
  return 0;
}

}  // namespace

std::string_view file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

int remove_stale_temporaries(int folder) {
  UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return 0;
  DIR* dir = ::fdopendir(listing.get());
  if (!dir) return 0;
  listing.release();  // the DIR owns it now
  const std::time_t stale = std::time(nullptr) - kStaleTemporaryMinutes * 60;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_our_temporary(name)) continue;
    UniqueFd file(
        ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) continue;
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_mtime > stale)
      continue;
    // A writer that is still at work holds its lock; one that was killed holds none.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

Result<FileReplacement> FileReplacement::begin(std::string path, const ResolvedPath& target,
                                               const ReplaceSettings& settings,
                                               const ReplaceTexts& texts) {
  // The folder's own descriptor, held for as long as the content takes to write.
  UniqueFd held(::fcntl(target.folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!held) return fail(texts.open(path, errno));
  const int folder = held.get();
  remove_stale_temporaries(folder);

  // 1. What the name holds now, links not followed: a link that took the place of what was
  //    resolved is refused, not followed.
  struct stat named;
  const bool exists = ::fstatat(folder, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return fail(texts.open(path, errno));
  if (exists && settings.create_new) return fail(texts.open(path, EEXIST));
  if (!exists && !settings.create && !settings.create_new) return fail(texts.open(path, ENOENT));
  if (exists && S_ISLNK(named.st_mode)) return fail(texts.open(path, ELOOP));
  if (exists && S_ISDIR(named.st_mode)) return fail(texts.open(path, EISDIR));
  if (exists && !S_ISREG(named.st_mode))
    return fail(texts.not_regular(path, file_kind(named.st_mode)));

  // 2. An existing file only where opening it for writing is allowed. Non-blocking, so that a
  //    FIFO put in its place cannot hold the worker.
  UniqueFd current;
  if (exists) {
    current = UniqueFd(target.open(O_WRONLY | O_NONBLOCK | O_NOCTTY));
    if (!current) return fail(texts.open(path, errno));
    struct stat old;
    if (::fstat(current.get(), &old) != 0) return fail(texts.open(path, errno));
    if (!S_ISREG(old.st_mode)) return fail(texts.not_regular(path, file_kind(old.st_mode)));
  }

  // 3. The temporary file: private until it takes the name, when it gets the old file's bits.
  FileReplacement out;
  out.path_ = std::move(path);
  out.settings_ = settings;
  out.texts_ = texts;
  UniqueFd fresh;
  for (int attempt = 0; attempt < 16 && !fresh; ++attempt) {
    const auto hex = random_hex(kHexDigits / 2);
    if (!hex) return fail(texts.open(out.path_, EIO));
    fresh = open_ours(folder, ".tmp", exists ? 0600 : settings.mode, &out.temporary_, *hex);
    if (!fresh && errno != EEXIST) break;
    if (fresh && settings.scratch) {
      out.scratch_file_ = open_ours(folder, ".mdat.tmp", 0600, &out.scratch_, *hex);
      if (!out.scratch_file_) {
        const int error = errno;
        ::unlinkat(folder, out.temporary_.c_str(), 0);
        fresh = UniqueFd();
        errno = error;
        if (error != EEXIST) break;
      }
    }
  }
  if (!fresh) {
    const int error = errno;
    // A folder that takes no new file (the user may write the file, not the folder).
    if (exists && settings.in_place_fallback && (error == EACCES || error == EPERM)) {
      out.temporary_.clear();
      out.file_ = std::make_shared<OpenFile>(current.release());
      out.folder_ = std::move(held);
      out.name_ = target.name;
      return out;
    }
    return fail(texts.open(out.path_, error));
  }
  if (settings.exact_mode && ::fchmod(fresh.get(), settings.mode & 07777) != 0) {
    const int error = errno;
    ::unlinkat(folder, out.temporary_.c_str(), 0);
    if (!out.scratch_.empty()) ::unlinkat(folder, out.scratch_.c_str(), 0);
    return fail(texts.open(out.path_, error));
  }
  out.file_ = std::make_shared<OpenFile>(fresh.release());
  out.folder_ = std::move(held);
  out.name_ = target.name;
  return out;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      settings_(other.settings_),
      texts_(other.texts_),
      file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      scratch_(std::move(other.scratch_)),
      scratch_file_(std::move(other.scratch_file_)),
      done_(other.done_) {
  other.done_ = true;
}

FileReplacement::~FileReplacement() { discard(); }

std::string FileReplacement::scratch_path() const {
  if (scratch_.empty()) return {};
  // The folder's own descriptor: a link swapped in for the folder's path leads nowhere else.
  return "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + scratch_;
}

Result<void> FileReplacement::write_content(std::span<const std::uint8_t> data) {
  if (done_) return fail(texts_.write(path_, EINVAL));
  int error = 0;
  if (temporary_.empty()) {
    // In place: nothing is cut before the bytes are known to fit.
    error = check_space(file_->fd(), data.size());
    if (error == 0 && (::ftruncate(file_->fd(), 0) != 0 || ::lseek(file_->fd(), 0, SEEK_SET) < 0))
      error = errno;
  }
  if (error == 0) error = write_all(file_->fd(), data.data(), data.size());
  if (error) {
    discard();
    return fail(texts_.write(path_, error));
  }
  return {};
}

Result<void> FileReplacement::replace(int current, const struct stat& old) {
  const int folder = folder_.get();
  const int fresh = file_->fd();
  auto in_place = [&]() -> Result<void> {
    const int error = copy_over(fresh, current);
    discard();
    if (error) return fail(texts_.write(path_, error));
    return {};
  };
  // 1. A file with several names: every name must see the new content.
  if (old.st_nlink > 1) return in_place();
  // 2. The owner and group stay. Where they cannot (another user's file that this user may
  //    write), the file is written in place instead, as opening it for writing would.
  struct stat mine;
  if (::fstat(fresh, &mine) != 0) {
    const int error = errno;
    discard();
    return fail(texts_.write(path_, error));
  }
  if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      ::fchown(fresh, old.st_uid, old.st_gid) != 0)
    return in_place();
  // 3. So do the permission bits (after the owner: a change of owner clears set-id bits),
  //    unless the file is to have bits of its own.
  // 4. The name, in one step.
  const mode_t bits = settings_.exact_mode ? settings_.mode & 07777 : old.st_mode & 07777;
  int error = ::fchmod(fresh, bits) != 0 ? errno : 0;
  if (error == 0) error = rename_into_place(folder, temporary_, name_, false);
  if (error) {
    discard();
    return fail(texts_.write(path_, error));
  }
  temporary_.clear();
  discard();  // the scratch file
  sync_folder(folder);
  return {};
}

Result<void> FileReplacement::commit() {
  if (done_) return fail(texts_.write(path_, EINVAL));
  if (temporary_.empty()) {
    // Written in place by write_content, already on the disk.
    int error = ::fsync(file_->fd()) != 0 && errno != EINVAL ? errno : 0;
    done_ = true;
    if (error) return fail(texts_.write(path_, error));
    return {};
  }
  // Every byte on the disk before the name changes: a power cut leaves the old file or the
  // new one, never an empty one.
  if (::fsync(file_->fd()) != 0) {
    const int error = errno;
    discard();
    return fail(texts_.write(path_, error));
  }
  const int folder = folder_.get();
  // The target is judged again as it is now: the content may have taken minutes to write. A
  // second round only when a file took a new file's name meanwhile.
  for (int round = 0; round < 2; ++round) {
    auto refuse = [&](std::string message) -> Result<void> {
      discard();
      return fail(std::move(message));
    };
    struct stat named;
    const bool exists = ::fstatat(folder, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return refuse(texts_.open(path_, errno));
    if (exists && settings_.create_new) return refuse(texts_.open(path_, EEXIST));
    if (!exists && !settings_.create && !settings_.create_new)
      return refuse(texts_.open(path_, ENOENT));
    if (exists && S_ISLNK(named.st_mode)) return refuse(texts_.open(path_, ELOOP));
    if (exists && S_ISDIR(named.st_mode)) return refuse(texts_.open(path_, EISDIR));
    if (exists && !S_ISREG(named.st_mode))
      return refuse(texts_.not_regular(path_, file_kind(named.st_mode)));
    if (!exists) {
      // A new file never replaces one that appeared meanwhile.
      const int error = rename_into_place(folder, temporary_, name_, true);
      if (error == EEXIST && !settings_.create_new) continue;
      if (error == EEXIST) return refuse(texts_.open(path_, EEXIST));
      if (error) return refuse(texts_.write(path_, error));
      temporary_.clear();
      discard();
      sync_folder(folder);
      return {};
    }
    UniqueFd current(
        ::openat(folder, name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!current) return refuse(texts_.open(path_, errno));
    struct stat old;
    if (::fstat(current.get(), &old) != 0) return refuse(texts_.open(path_, errno));
    if (!S_ISREG(old.st_mode)) return refuse(texts_.not_regular(path_, file_kind(old.st_mode)));
    return replace(current.get(), old);
  }
  discard();
  return fail(texts_.open(path_, EEXIST));
}

namespace {

std::string cannot_write(const std::string& path, int error_number) {
  return "cannot write " + path + ": " + std::strerror(error_number);
}

std::string cannot_write_kind(const std::string& path, std::string_view kind) {
  return "cannot write " + path + ": it is " + std::string(kind);
}

}  // namespace

Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> data,
                                   std::uint32_t mode) {
  const Resolution resolved = resolve_path(path);
  if (!resolved.path) return fail(cannot_write(path, resolved.error));
  ReplaceSettings settings;
  settings.mode = mode;
  settings.exact_mode = true;
  static constexpr ReplaceTexts kTexts{cannot_write, cannot_write, cannot_write_kind};
  QUORVEX_TRY(replacement, FileReplacement::begin(path, *resolved.path, settings, kTexts));
  QUORVEX_CHECK(replacement.write_content(data));
  return replacement.commit();
}

void FileReplacement::discard() {
  if (done_) return;
  done_ = true;
  const int folder = folder_.get();
  if (folder < 0) return;
  if (!temporary_.empty()) ::unlinkat(folder, temporary_.c_str(), 0);
  if (!scratch_.empty()) ::unlinkat(folder, scratch_.c_str(), 0);
}

}  // namespace quorvex
