#pragma once
// Burning the caption layer into a video: what the core hands to the encoder and hears back.
// The encoder itself (GStreamer) lives outside the core, behind VideoEncoder; the core keeps
// the parts that need no media library: the output's temporary file, progress and time left.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/file_replacement.h"
#include "support/http.h"
#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

// One export: an open source file, the caption layers and their spans of time as the page hands
// them over (drawn at the size the preview shows the video; see CaptionLayers), and the open
// temporary output file.
struct VideoExportJob {
  std::shared_ptr<OpenFile> source;
  Bytes layer;
  std::shared_ptr<OpenFile> output;
  // A scratch file beside the output that the muxer may use while it moves the index to the
  // front; removed by the caller whatever happens.
  std::string scratch_path;
  // The source's name as the user knows it, for messages.
  std::string source_name;
};

enum class ExportEnd { Finished, Cancelled, Failed };

struct ExportResult {
  ExportEnd end = ExportEnd::Failed;
  std::string message;  // for Failed: what the user reads
};

// A running export. Every method may be called from any thread.
class VideoExportRun {
 public:
  virtual ~VideoExportRun() = default;
  // Stops the export; `done` then reports Cancelled (unless it had already ended).
  virtual void cancel() = 0;
  // The media time written so far and the source's duration, in seconds (0 when unknown).
  virtual double position_seconds() const = 0;
  virtual double duration_seconds() const = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Starts the export on threads of its own. `done` is called exactly once, on one of them.
  virtual std::shared_ptr<VideoExportRun> start(VideoExportJob job,
                                                std::function<void(ExportResult)> done) = 0;
};

// The figures the progress window shows, from the media time done and the wall time spent.
struct ExportProgress {
  double fraction = 0;                 // 0 to 1
  std::optional<double> seconds_left;  // none until it can be estimated
};

class ProgressEstimate {
 public:
  using Clock = std::chrono::steady_clock;
  ExportProgress at(Clock::time_point now, double position, double duration);

 private:
  struct Sample {
    Clock::time_point time;
    double position;
  };
  std::optional<Sample> first_;          // the first frame seen done
  std::optional<double> smoothed_rate_;  // media seconds per wall second
};

// "48%", "about 12 s left", "about 2 min left", "" while unknown.
std::string percent_text(double fraction);
std::string time_left_text(std::optional<double> seconds);

// The output of one export: a hidden temporary file in the destination's folder, put in the
// destination's place only when complete (see FileReplacement), so the chosen path never holds
// a partial video and a cancel or failure leaves nothing behind.
class OutputFile {
 public:
  // Checks the destination, which `target` holds as resolved and judged, and creates the
  // temporary file (and the muxer's scratch file) beside it.
  static Result<OutputFile> create(const std::string& destination, const ResolvedPath& target);
  // The same for a path not yet resolved (tools and tests).
  static Result<OutputFile> create(const std::string& destination);

  std::shared_ptr<OpenFile> file() const { return replacement_.file(); }
  std::string scratch_path() const { return replacement_.scratch_path(); }
  // Flushes the file to disk and puts it in place of the destination.
  Result<void> commit() { return replacement_.commit(); }
  // Removes the temporary and scratch files.
  void discard() { replacement_.discard(); }

 private:
  explicit OutputFile(FileReplacement replacement) : replacement_(std::move(replacement)) {}
  FileReplacement replacement_;
};

// The largest video side the export takes, decoded frames and caption layer alike: a frame of
// 8192 × 8192 is 96 MiB in 4:2:0 and the pipeline holds a few; a small file may declare
// 16000 × 16000 and cost gigabytes.
inline constexpr int kMaxVideoSide = 8192;

// "The video is 16000 × 16000 pixels: too large to export (at most 8192 on a side)."
std::string video_too_large(long width, long height);

// The failure text for an output file that could not be created or completed.
std::string output_failure(const std::string& destination, int error_number);

}  // namespace quorvex
