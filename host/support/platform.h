#pragma once
// The few system calls of the core that Linux alone offers, behind plain functions: another
// system's port supplies its own platform file in place of platform_linux.cpp.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvex::platform {

// A file's status, the last link of its path not followed.
struct FileStatus {
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  // Whole milliseconds since the epoch, rounded down; absent where the file system keeps none.
  std::optional<std::int64_t> modified_ms, accessed_ms, born_ms;
  std::uint64_t device = 0, inode = 0, links = 0;
  std::uint32_t owner = 0, group = 0;
  std::uint64_t special_device = 0;
  std::uint32_t block_size = 0;
  std::uint64_t blocks = 0;
};

// The status of `name` in the open folder `folder`: 0, or the error number.
int file_status(int folder, const char* name, FileStatus* status);

// Renames `from` to `to` within the open folder `folder` only if nothing is named `to`: 0, or
// the error number (EINVAL or ENOSYS where the file system cannot rename exclusively).
int rename_exclusive(int folder, const char* from, const char* to);

// The running program's own file, if the system tells.
std::optional<std::string> executable_path();

// A signal a poll loop waits on with the others: `fd()` becomes readable once raised.
class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();
  // 0, or the error number.
  int open();
  int fd() const { return fd_; }
  void raise();

 private:
  int fd_ = -1;
};

}  // namespace quorvex::platform
