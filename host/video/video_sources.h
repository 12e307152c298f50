#pragma once
// The videos a window may export: the one the page has chosen, if the user chose it in this
// run, either through the open dialog (a path the dialog put in the file scope) or by dropping
// it on the window (a file the host itself handed to the page).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http.h"
#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

struct VideoSource {
  std::string path;
  std::string name;  // as the user sees it, for the proposed output name
  dev_t device = 0;
  ino_t inode = 0;
};

class VideoSources {
 public:
  // Files dropped on a window: the regular ones are remembered for the rest of the run.
  // Touches the disk: call off the main thread.
  void remember_drop(const std::vector<std::string>& paths);
  // The latest dropped file of that name and size, as it was when dropped.
  std::optional<VideoSource> find_dropped(const std::string& name, std::uint64_t size) const;

  // The window's chosen video, or none.
  void select(const std::string& window, std::optional<VideoSource> source);
  std::optional<VideoSource> selected(const std::string& window) const;

  // Told on every change of a window's choice (window, whether it has a video now).
  void set_listener(std::function<void(const std::string&, bool)> listener);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<VideoSource, std::uint64_t>> dropped_;  // with its size
  std::map<std::string, VideoSource> selected_;
  std::function<void(const std::string&, bool)> listener_;
};

// The file extensions of videos the page offers and the export takes.
bool has_video_extension(const std::string& path);

// "The video PATH cannot be read: REASON."
std::string unreadable_video(const std::string& path, int error_number);
// "The video PATH cannot be read: it is not a regular file."
std::string not_a_video_file(const std::string& path);

// Describes the resolved file as a video that can be exported: regular, opened for reading
// (without waiting, should it be a FIFO).
// `shown` is the path as the page gave it. Touches the disk.
Result<VideoSource> describe_video(const ResolvedPath& resolved, const std::string& shown);

// Opens the chosen video and makes sure it is still the file that was chosen.
Result<std::shared_ptr<OpenFile>> open_video(const VideoSource& source);

}  // namespace quorvex
