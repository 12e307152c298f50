#pragma once
// Opening a file someone named, without trusting what it is. A plain open of a FIFO waits
// until a writer comes, which may be never; a device can stream without end (/dev/zero) or
// act on being opened. So the open never waits (O_NONBLOCK), the descriptor's own status
// decides, anything but a regular file is closed again, and only then are reads and writes
// made to wait as usual. The status is that of the very file opened, not of the name again.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

struct RegularFile {
  UniqueFd fd;            // open only when the file is regular
  struct stat status {};  // what was opened, also when it was refused for its type
  int error = 0;          // why the open or its status failed; 0 when something opened

  explicit operator bool() const { return static_cast<bool>(fd); }
  // Opened, but a folder, FIFO, device or socket, and closed again.
  bool wrong_type() const { return !fd && error == 0; }
};

// openat(folder, name, flags) as described above: O_NONBLOCK, O_NOCTTY and O_CLOEXEC are
// added, and O_NONBLOCK is taken off again once the file proved regular unless `flags` held it.
RegularFile open_regular_at(int folder, const char* name, int flags, mode_t mode = 0);

// The same for the end of a resolved path (never following a link that took its place).
RegularFile open_regular(const ResolvedPath& path, int flags, mode_t mode = 0);

// The whole content of a small regular file at `path`, at most `limit` bytes, read from one
// descriptor opened as above. Nothing (not an error) when no file has that name; an error
// naming the reason when it is no regular file, is larger than `limit` or cannot be read.
Result<std::optional<std::string>> read_small_file(const std::string& path, std::size_t limit);

}  // namespace quorvex
