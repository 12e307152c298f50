#pragma once
// New content put in a file's place: the one way every file the app writes gets there (the
// page's whole-file writes, the exported video, the dialogs' remembered folders). The content goes
// into a temporary file in the target's folder and takes the target's name only when complete, so a
// failure, a cancel or a power cut leaves the old file whole. The rules:
//
//   - An existing file is replaced only where opening it for writing is allowed: the open is
//     the test, as the system judges it (modes, owners, access lists, read-only mounts).
//   - The replacement keeps the owner, group and permission bits. Where it cannot keep the
//     owner (another user's file that this user may write), or the file has other names (hard
//     links), the content is written into the file itself instead.
//   - Anything but a regular file is refused; a symbolic link that took the name's place since
//     the path was resolved is refused, not followed.
//   - Everything works from the descriptor of the folder that was resolved and judged, never
//     from a path again; file and folder are flushed to the disk.
//   - Temporary files are named `.quorvex-<16 hex digits>.tmp` (`.mdat.tmp` for a writer's
//     scratch file) and held locked while in use; starting a replacement removes the stale
//     ones in its folder (see remove_stale_temporaries).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/fd_io.h"
#include "support/http.h"
#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

// The caller's failure texts: for a file that cannot be opened (or created), one that cannot
// be written, and one that is not a regular file (`kind` reads "a FIFO", "a socket", …).
struct ReplaceTexts {
  std::string (*open)(const std::string& path, int error_number);
  std::string (*write)(const std::string& path, int error_number);
  std::string (*not_regular)(const std::string& path, std::string_view kind);
};

struct ReplaceSettings {
  bool create = true;         // a missing file is created
  bool create_new = false;    // only a missing file: an existing one is refused
  std::uint32_t mode = 0666;  // a new file's permission bits, under the umask
  // The file ends up with exactly `mode`, umask aside, instead of keeping an old file's bits:
  // for a file of the app's own that nobody else is to read.
  bool exact_mode = false;
  // Where the folder takes no new file, an existing file is written in place rather than
  // refused. Only for content handed over whole (write_content), which is checked to fit on
  // the disk before the old content is cut; never for content written over minutes.
  bool in_place_fallback = false;
  // A second temporary file beside the first for the writer's own use (the muxer moves the
  // video's index through it); removed at the end whatever happens.
  bool scratch = false;
};

class FileReplacement {
 public:
  // Checks the target as it is now and opens the temporary file in its folder. `path` names
  // the target in messages only.
  static Result<FileReplacement> begin(std::string path, const ResolvedPath& target,
                                       const ReplaceSettings& settings, const ReplaceTexts& texts);
  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();  // discards whatever was not committed

  // Where the content goes (the temporary file, or the target itself when written in place).
  std::shared_ptr<OpenFile> file() const { return file_; }
  // The scratch file by a name that reaches it through the folder's descriptor, for a library
  // that opens files by name; empty unless asked for.
  std::string scratch_path() const;
  // Writes the whole content (for the write in place: only once it is known to fit).
  Result<void> write_content(std::span<const std::uint8_t> data);
  // Flushes the content to the disk and puts it in the target's place, judging the target
  // again as it is now.
  Result<void> commit();
  // Removes the temporary files.
  void discard();

 private:
  FileReplacement() = default;
  Result<void> replace(int current, const struct stat& old);

  std::string path_;
  UniqueFd folder_;  // the target's folder, as resolved and judged
  std::string name_;
  ReplaceSettings settings_;
  ReplaceTexts texts_{};
  std::shared_ptr<OpenFile> file_;
  std::string temporary_;  // empty when writing in place
  std::string scratch_;
  UniqueFd scratch_file_;  // holds the scratch file's lock
  bool done_ = false;
};

// The whole of `data` as the content of the file at `path` (links on the way followed, the
// folder already there), through a FileReplacement: a missing file is created with exactly
// `mode` and an existing one ends with it. The error reads "cannot write PATH: REASON". Blocks
// on the disk: for a file of the app's own, off the main thread.
Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> data,
                                   std::uint32_t mode);

// How old an unlocked temporary file of ours must be before it counts as left behind.
inline constexpr int kStaleTemporaryMinutes = 15;

// Removes the temporary files that a writer of this user left in the folder when it was killed:
// only names of our exact pattern, regular files owned by this user, unchanged for
// kStaleTemporaryMinutes and locked by no one. The number removed.
int remove_stale_temporaries(int folder);

// "a FIFO", "a socket", … for a file type that is not a regular file or folder.
std::string_view file_kind(mode_t mode);

}  // namespace quorvex
