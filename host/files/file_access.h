#pragma once
// The file work behind the "fs" commands: metadata, the whole-file write, and files held open
// by resource number. Plain functions over paths that have passed the path check; they block
// on the disk, so the handlers run them on a worker.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/commands.h"
#include "support/resolved_path.h"

namespace quorvex {

// "No such file or directory (os error 2)"
std::string system_message(int error_number);

// "failed to open file at path: <path> with error: <system message>"
std::string open_failure(const std::string& path, int error_number);
// "failed to get metadata of path: <path> with error: <system message>"
std::string metadata_failure(const std::string& path, int error_number);

// The functions below work on the target that the path check resolved and judged, never on
// the path again; `path` names it in messages only.

// The metadata of the end of a path's links, as the page's FileMetadata record.
Result<Json> file_metadata(const std::string& path, const ResolvedPath& target);

struct WriteSettings {
  bool append = false;
  bool create = true;
  bool create_new = false;
  std::uint32_t mode = 0666;
  std::optional<std::int64_t> base_dir;
};

// The bytes of a whole-file write: a raw body as it is; a JSON array as the low eight bits of
// its non-negative integers, other elements skipped; anything else is refused.
Result<Bytes> write_body(bool raw_body, Bytes body);

// Writes the whole file. Replacing writes a temporary file beside the target, flushes it to
// the disk and renames it over the target, so a failed write or a power cut leaves the old
// file whole. Only where opening the existing file for writing is allowed, and keeping its
// owner, group and permission bits; a file with several names, or one whose owner a
// replacement could not keep, is written in place (after a check that the bytes fit on the
// disk). Anything but a regular file is refused.
Result<void> write_whole_file(const std::string& path, const ResolvedPath& target,
                              const Bytes& data, const WriteSettings& settings);

struct OpenSettings {
  bool read = false, write = false, append = false, truncate = false;
  bool create = false, create_new = false;
  std::uint32_t mode = 0666;
  int custom_flags = 0;
  std::optional<std::int64_t> base_dir;
};

// An open file held by resource number. Writes through it are serialised by its lock.
class OpenHandle {
 public:
  explicit OpenHandle(int fd) : file_(fd) {}
  // Writes every byte at the current position; the count written, or the failure message.
  Result<std::uint64_t> write(const Bytes& data);

 private:
  std::mutex lock_;
  OpenFile file_;
};

// Opens a regular file (or creates one) to hold by resource number.
Result<std::shared_ptr<OpenHandle>> open_file(const std::string& path, const ResolvedPath& target,
                                              const OpenSettings& settings);

// The most files one web view may hold open: every descriptor it holds is one that the host's
// writes, media answers and relay cannot use.
inline constexpr std::size_t kMaxHeldFiles = 256;
std::string too_many_held_files();

// Files held open by resource number, separately for each web view.
class HeldFiles {
 public:
  // The new resource number, or the refusal when the view holds kMaxHeldFiles already.
  Result<std::uint32_t> add(const std::string& view, std::shared_ptr<OpenHandle> handle);
  bool full(const std::string& view) const;
  std::shared_ptr<OpenHandle> find(const std::string& view, std::uint64_t rid) const;
  // The handle taken out of the table (its file closes once no write holds it), if any.
  std::shared_ptr<OpenHandle> take(const std::string& view, std::uint64_t rid);
  // Drops every handle of a web view (it navigated away or is gone).
  void drop_view(const std::string& view);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::string, std::map<std::uint64_t, std::shared_ptr<OpenHandle>>> views_;
};

std::string invalid_resource(std::uint64_t rid);

}  // namespace quorvex
