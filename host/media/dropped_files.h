#pragma once
// Files dropped on the window from other applications. The web view does not hand their
// contents to the page, so the host takes the drop and gives the page, for each file, a URL that
// serves that file's bytes exactly once. Nothing is added to either path scope.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http.h"

namespace quorvex {

inline constexpr std::string_view kDropScheme = "quorvex-drop";

struct DroppedFile {
  std::string name;  // the file's last path component
  std::string type;  // media type from the extension, "" when unknown
  std::uint64_t size = 0;
  std::string url;  // one-time URL of its contents
};

// The media type a page sees for a file of that name ("" when the extension is unknown).
std::string_view media_type_for_file_name(std::string_view name);

class DropRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{120};

  // `now` tells the time; tests pass a clock of their own.
  explicit DropRegistry(std::function<Clock::time_point()> now = Clock::now)
      : now_(std::move(now)) {}

  // Registers the regular files among `paths` (others are left out) and describes them.
  std::vector<DroppedFile> add_drop(const std::vector<std::string>& paths);

  // A dropped file as it was when dropped: its path and which file that was.
  struct Entry {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    Clock::time_point expires;
  };

  // The file behind a one-time URL, which stops working as it is taken. Expired entries go.
  std::optional<Entry> take(std::string_view url);

 private:
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;  // by token
};

// The answer to a request for a one-time URL: the file's bytes, or 404 when the URL is unknown,
// used or expired, or the file cannot be read or is no longer the regular file that was
// dropped. Opens the file (never waiting on a FIFO): call it off the main thread.
Response respond_drop_request(DropRegistry& registry, const Request& request);

}  // namespace quorvex
