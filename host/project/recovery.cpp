/*
 * Keeps one run's unsaved text in a project file beside a locked companion, and finds or removes
 * the pairs of runs that have ended. The first write claims a name: it makes the folder, then
 * creates and locks the lock file, and only then does the project file appear. Clearing gives the
 * name up, so a later write claims a new one. Writing, clearing and finishing share their state
 * under mutex_; listing and discarding use only folder_ and the disk, and tell living runs by
 * trying their locks.
 */
#include "project/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "bridge/commands.h"
#include "files/file_access.h"
#include "support/random.h"

namespace quorvex {

namespace {

constexpr std::string_view kPrefix = "unsaved-";
constexpr std::string_view kProjectSuffix = ".quorvex";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::size_t kHexDigits = 16;

// "unsaved-" + 16 lower-case hex digits + suffix, and nothing else: no other file of the folder
// is ever read or removed.
bool is_recovery_name(std::string_view name, std::string_view suffix) {
  if (name.size() != kPrefix.size() + kHexDigits + suffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(suffix)) return false;
  for (char c : name.substr(kPrefix.size(), kHexDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// `project_path` must end in the project suffix, as the subtraction would wrap on a shorter
// string; both callers test the name with is_recovery_name first.
std::string stem_of(const std::string& project_path) {
  return project_path.substr(0, project_path.size() - kProjectSuffix.size());
}

// Makes each missing folder of `path`, private to the user.
bool make_folders(const std::string& path) {
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Whether the run that owns the lock file still holds it. A lock file that is gone, or that is
// not a regular file, belongs to no living run.
bool held(const std::string& lock_path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that bears this name, and O_NOFOLLOW makes it
  // fail on a symbolic link.
  UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // flock ties a lock to the open file, not to the process, so this separate open conflicts even
  // with this run's own lock_, and left_behind leaves out the run's own file.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd.get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

}  // namespace

RecoveryStore::RecoveryStore(std::string folder) : folder_(std::move(folder)) {}

Result<void> RecoveryStore::claim() {
  if (!stem_.empty()) return {};
  if (!make_folders(folder_)) return fail("cannot create " + folder_ + ": " + std::strerror(errno));
  auto hex = random_hex(kHexDigits / 2);
  if (!hex) return fail("no random name for the recovery file");
  std::string stem = folder_ + "/" + std::string(kPrefix) + *hex;
  const std::string lock_path = stem + std::string(kLockSuffix);
  // O_EXCL turns a name already taken into an error, so two runs never share a lock file.
  UniqueFd lock(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return fail("cannot create " + lock_path + ": " + std::strerror(errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    ::unlink(lock_path.c_str());
    return fail("cannot lock " + lock_path + ": " + std::strerror(errno));
  }
  // Set only once the lock is held: after a failed claim stem_ is still empty, and the next write
  // tries again with a new name.
  stem_ = std::move(stem);
  lock_ = std::move(lock);
  return {};
}

Result<void> RecoveryStore::write(const std::string& text) {
  std::lock_guard guard(mutex_);
  if (finished_) return fail("the run has ended");
  QUORVEX_CHECK(claim());
  const std::string path = stem_ + std::string(kProjectSuffix);
  const Resolution resolution = resolve_path(path);
  if (!resolution.path) return fail(open_failure(path, resolution.error));
  WriteSettings settings;
  settings.mode = 0600;
  return write_whole_file(path, *resolution.path, Bytes(text.begin(), text.end()), settings);
}

void RecoveryStore::clear() {
  std::lock_guard guard(mutex_);
  if (stem_.empty()) return;
  ::unlink((stem_ + std::string(kProjectSuffix)).c_str());
  ::unlink((stem_ + std::string(kLockSuffix)).c_str());
  // The lock is given up after both removals; released earlier, it would let another run list the
  // project file as left behind.
  lock_ = UniqueFd();
  stem_.clear();
}

void RecoveryStore::finish() {
  // clear locks mutex_ itself, and one thread cannot lock a std::mutex twice, so the guard comes
  // after this call.
  clear();
  std::lock_guard guard(mutex_);
  finished_ = true;
}

std::vector<std::string> RecoveryStore::left_behind() const {
  std::vector<std::pair<struct timespec, std::string>> found;
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_recovery_name(name, kProjectSuffix)) continue;
    const std::string path = folder_ + "/" + std::string(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (held(stem_of(path) + std::string(kLockSuffix))) continue;
    found.emplace_back(st.st_mtim, path);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
    return a.first.tv_nsec > b.first.tv_nsec;
  });
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (auto& [time, path] : found) paths.push_back(std::move(path));
  return paths;
}

void RecoveryStore::discard(const std::string& path) const {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the name is the whole path; the
  // folder test then refuses it.
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  if (!path.starts_with(folder_ + "/") || !is_recovery_name(name, kProjectSuffix)) return;
  const std::string lock_path = stem_of(path) + std::string(kLockSuffix);
  if (held(lock_path)) return;
  ::unlink(path.c_str());
  ::unlink(lock_path.c_str());
}

}  // namespace quorvex
