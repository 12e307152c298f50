/*
 * Turns an export's position into progress figures and texts, and keeps its output under a
 * temporary name until it is complete. OutputFile::create opens a hidden file beside the
 * destination; commit renames it into place, while discard, also run by the destructor, removes
 * it. The done_ flag lets only one of these endings take effect.
 */
#include "video_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/paths.h"
#include "support/random.h"

namespace quorvex {

ExportProgress ProgressEstimate::at(Clock::time_point now, double position, double duration) {
  ExportProgress progress;
  if (duration <= 0) return progress;
  progress.fraction = std::clamp(position / duration, 0.0, 1.0);
  // The speed is measured from the first frame done on: the time the pipeline takes to start
  // says nothing about how fast it runs.
  if (position <= 0) return progress;
  // The first sample has no distance behind it, so a time estimate needs a later call, at least
  // one second on.
  if (!first_) first_ = Sample{now, position};
  const double elapsed = std::chrono::duration<double>(now - first_->time).count();
  const double done = position - first_->position;
  if (elapsed < 1 || done <= 0) return progress;
  // The average since the first sample: from position 2 to 10 in 4 s is 2 per second, so with a
  // duration of 50 some 20 s are left. A next rate of 3 moves the smoothed one only to 2.2.
  const double rate = done / elapsed;
  // Smoothed, so the figure does not jump with every busy moment of the machine.
  smoothed_rate_ = smoothed_rate_ ? 0.8 * *smoothed_rate_ + 0.2 * rate : rate;
  progress.seconds_left = std::max(0.0, (duration - position) / *smoothed_rate_);
  return progress;
}

std::string percent_text(double fraction) {
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

std::string time_left_text(std::optional<double> seconds) {
  if (!seconds) return "";
  // Rounds up: 59.2 becomes 60 and reads 1 min, 61 reads 2 min, and 0 still reads 1 s.
  const long s = std::lround(std::ceil(*seconds));
  if (s < 60) return "about " + std::to_string(std::max(1L, s)) + " s left";
  return "about " + std::to_string((s + 59) / 60) + " min left";
}

std::string output_failure(const std::string& destination, int error_number) {
  return "The video could not be saved as " + destination + ": " + std::strerror(error_number) +
         ".";
}

namespace {}  // namespace

Result<OutputFile> OutputFile::create(const std::string& destination) {
  // The destination's own folder, so that the rename in commit stays within one file system.
  const std::string folder(parent_folder(destination).value_or("."));
  const std::string base = (folder == "/" ? "" : folder) + "/.quorvex-";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto hex = random_hex(8);
    if (!hex) return fail(output_failure(destination, EIO));
    OutputFile out;
    out.destination_ = destination;
    out.temporary_ = base + *hex + ".mp4.tmp";
    out.scratch_ = base + *hex + ".mdat.tmp";
    int fd = ::open(out.temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(output_failure(destination, errno));
    }
    out.file_ = std::make_shared<OpenFile>(fd);
    return out;
  }
  return fail(output_failure(destination, EEXIST));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      scratch_(std::move(other.scratch_)),
      file_(std::move(other.file_)),
      done_(other.done_) {
  // The moved-from object must not delete files that now belong to this one.
  other.done_ = true;
}

OutputFile::~OutputFile() { discard(); }

Result<void> OutputFile::commit() {
  if (done_) return fail(output_failure(destination_, EINVAL));
  // The data must reach the disk before the name does, or a crash could leave a cut-off video
  // there. errno is kept because the unlinks in discard may overwrite it.
  if (::fsync(file_->fd()) != 0) {
    const int error = errno;
    discard();
    return fail(output_failure(destination_, error));
  }
  // The save dialog confirmed replacing a file that is there; the rename does it in one step.
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    const int error = errno;
    discard();
    return fail(output_failure(destination_, error));
  }
  done_ = true;
  ::unlink(scratch_.c_str());
  return {};
}

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  ::unlink(temporary_.c_str());
  ::unlink(scratch_.c_str());
}

}  // namespace quorvex
