/*
 * Works out the progress figures of an export and their wording, words its failures, and sets up
 * the output file. ProgressEstimate keeps its first sample and a smoothed rate from call to call,
 * so one object should follow one export. OutputFile::create hands the file work to
 * FileReplacement, together with the message functions defined here.
 */
#include "video/video_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorvex {

// If the first sample is at 2 s of media and 3 s later the position is 8, the rate is 6 / 3 = 2;
// with a duration of 20, 12 / 2 = 6 s are left. A next rate of 3 moves the smoothed one to 2.2.
ExportProgress ProgressEstimate::at(Clock::time_point now, double position, double duration) {
  ExportProgress progress;
  if (duration <= 0) return progress;
  progress.fraction = std::clamp(position / duration, 0.0, 1.0);
  // The speed is measured from the first frame done on: the time the pipeline takes to start
  // says nothing about how fast it runs.
  if (position <= 0) return progress;
  if (!first_) first_ = Sample{now, position};
  const double elapsed = std::chrono::duration<double>(now - first_->time).count();
  const double done = position - first_->position;
  if (elapsed < 1 || done <= 0) return progress;
  const double rate = done / elapsed;
  // Smoothed, so the figure does not jump with every busy moment of the machine.
  smoothed_rate_ = smoothed_rate_ ? 0.8 * *smoothed_rate_ + 0.2 * rate : rate;
  progress.seconds_left = std::max(0.0, (duration - position) / *smoothed_rate_);
  return progress;
}

std::string percent_text(double fraction) {
  // Rounded down, so 0.999 shows as 99% and 100% appears only at the full duration.
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

std::string time_left_text(std::optional<double> seconds) {
  if (!seconds) return "";
  const long s = std::lround(std::ceil(*seconds));
  // Rounded up throughout: 0 gives 1 s, 59.2 becomes 60 and so 1 min, and 61 gives 2 min.
  if (s < 60) return "about " + std::to_string(std::max(1L, s)) + " s left";
  return "about " + std::to_string((s + 59) / 60) + " min left";
}

std::string output_failure(const std::string& destination, int error_number) {
  return "The video could not be saved as " + destination + ": " + std::strerror(error_number) +
         ".";
}

std::string video_too_large(long width, long height) {
  return "The video is " + std::to_string(width) + " × " + std::to_string(height) +
         " pixels: too large to export (at most " + std::to_string(kMaxVideoSide) + " on a side).";
}

namespace {

std::string not_regular_output(const std::string& destination, std::string_view kind) {
  return "The video could not be saved as " + destination + ": the path names " +
         std::string(kind) + ", not a regular file.";
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& destination, const ResolvedPath& target) {
  ReplaceSettings settings;
  settings.scratch = true;
  static constexpr ReplaceTexts kTexts{output_failure, output_failure, not_regular_output};
  QUORVEX_TRY(replacement, FileReplacement::begin(destination, target, settings, kTexts));
  return OutputFile(std::move(replacement));
}

Result<OutputFile> OutputFile::create(const std::string& destination) {
  Resolution resolved = resolve_path(destination);
  if (!resolved.path) return fail(output_failure(destination, resolved.error));
  return create(destination, *resolved.path);
}

}  // namespace quorvex
