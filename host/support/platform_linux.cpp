// The Linux side of the platform calls.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "support/platform.h"

namespace quorvex::platform {

namespace {

// Half a millisecond before the epoch is stored as tv_sec -1 and tv_nsec 999500000, which gives
// -1000 + 999 = -1.
std::optional<std::int64_t> milliseconds(bool known, const statx_timestamp& t) {
  if (!known) return std::nullopt;
  // Whole milliseconds, rounded down (tv_nsec is never negative).
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

int file_status(int folder, const char* name, FileStatus* status) {
  struct statx st;
  // A file system without birth times does not fail the call; it leaves that bit clear in
  // stx_mask, which is why the mask is tested for each time below. On failure `status` is left
  // untouched.
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return errno;
  status->mode = st.stx_mode;
  status->size = st.stx_size;
  status->modified_ms = milliseconds(st.stx_mask & STATX_MTIME, st.stx_mtime);
  status->accessed_ms = milliseconds(st.stx_mask & STATX_ATIME, st.stx_atime);
  status->born_ms = milliseconds(st.stx_mask & STATX_BTIME, st.stx_btime);
  status->device = makedev(st.stx_dev_major, st.stx_dev_minor);
  status->inode = st.stx_ino;
  status->links = st.stx_nlink;
  status->owner = st.stx_uid;
  status->group = st.stx_gid;
  status->special_device = makedev(st.stx_rdev_major, st.stx_rdev_minor);
  status->block_size = st.stx_blksize;
  status->blocks = st.stx_blocks;
  return 0;
}

int rename_exclusive(int folder, const char* from, const char* to) {
  // The kernel checks and renames in one step, so no other process can create `to` in between. An
  // existing `to` gives EEXIST.
  return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::optional<std::string> executable_path() {
  std::array<char, PATH_MAX> path{};
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return std::nullopt;
  return std::string(path.data(), static_cast<std::size_t>(n));
}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

int WakeSignal::open() {
  // The counter starts at 0, so the descriptor is not readable until raise() adds to it.
  fd_ = ::eventfd(0, EFD_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

void WakeSignal::raise() {
  const std::uint64_t one = 1;
  // An eventfd takes an eight-byte integer, hence the type of `one`.
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace quorvex::platform
