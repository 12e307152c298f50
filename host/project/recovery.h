#pragma once
// Unsaved work kept for after a crash: each run writes its unsaved project, a moment after each
// change, to a file of its own in the recovery folder ($XDG_STATE_HOME/quorvex), and holds a
// lock on a companion file while it lives. A file whose lock nobody holds was left by a run
// that ended without cleaning up (a crash, a kill): the next start offers it back. A clean end
// removes the run's files.
//
//   unsaved-<16 hex digits>.quorvex   the project, written as every file of the app is
//   unsaved-<16 hex digits>.lock      empty; locked (flock) by the run that owns the pair
//
// Every call blocks on the disk: call them off the main thread.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

class RecoveryStore {
 public:
  // `folder` need not exist yet; it is made (private to the user) at the first write.
  explicit RecoveryStore(std::string folder);

  // Replaces this run's recovery file with `text`.
  Result<void> write(const std::string& text);
  // Removes this run's files: nothing of this run is unsaved any more.
  void clear();
  // Removes them for good, at the run's clean end: a write that comes later writes nothing.
  void finish();

  // Recovery files of runs that are gone, newest first (their modification time).
  std::vector<std::string> left_behind() const;
  // Removes a left-behind file and its lock file, unless its run still holds the lock.
  void discard(const std::string& path) const;

  const std::string& folder() const { return folder_; }

 private:
  Result<void> claim();

  const std::string folder_;
  std::mutex mutex_;  // one write (or clear) at a time
  std::string stem_;  // "<folder>/unsaved-<hex>", once claimed
  bool finished_ = false;
  UniqueFd lock_;
};

}  // namespace quorvex
