#pragma once
// The host's side of projects: opening one (the file through the path check, its media admitted
// exactly as a file given from outside), saving one (the page's content checked by the file's
// rules and completed from the media file itself), and the unsaved work kept for recovery.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "files/scopes.h"
#include "project/project_format.h"
#include "project/recovery.h"
#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

class VideoSources;

// How an opened project's media was found.
enum class MediaFound { none, found, changed, missing };

struct OpenedProject {
  Project project;
  MediaFound media = MediaFound::none;
  std::uint64_t media_size = 0;  // when found or changed
};

// Reads and checks the project at a path the caller has judged; the error is a sentence for
// the user.
Result<Project> read_project_file(const ResolvedPath& target);

// Looks for the project's media where it was saved and, when it is a file the editor takes,
// admits exactly that file for reading to both scopes, as a file given from outside: the user
// opened this project, and so chose its media. Touches the disk.
OpenedProject admit_project_media(Project project, FileCommandScope& file_scope,
                                  LocalMediaScope& media_scope);

// The page's answer for an opened project: {project, media, mediaSize?}.
nlohmann::ordered_json opened_project_json(const OpenedProject& opened);

// The project the page's content describes: the media it names must be one the page may read
// (picked, given from outside or with an opened project, or dropped in this run), and its size
// and time are taken from that file. `reads` judges a media path as the page's read would.
using MediaReadCheck = std::function<Result<ResolvedPath>(const std::string& path)>;
Result<Project> complete_project(const PageProject& page, const VideoSources& dropped,
                                 const MediaReadCheck& reads);

// Unsaved work kept for recovery, and the work of an earlier run that the user chose to
// restore, held until the page takes it.
class ProjectFiles {
 public:
  explicit ProjectFiles(std::string recovery_folder) : recovery_(std::move(recovery_folder)) {}
  RecoveryStore& recovery() { return recovery_; }

  void set_restored(Project project);
  std::optional<Project> take_restored();

 private:
  RecoveryStore recovery_;
  std::mutex mutex_;
  std::optional<Project> restored_;
};

}  // namespace quorvex
