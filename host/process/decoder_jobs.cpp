#include "process/decoder_jobs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "process/decoder_process.h"
#include "support/fd_io.h"

namespace quorvex {

namespace {

// The largest converted picture taken back: 64 Mpixels of RGBA stored as they are, and room.
constexpr std::uint64_t kMaxPictureBytes = 300ull << 20;
constexpr std::uint32_t kMaxPictureSide = 16384;

void log_failure(const char* job, const DecoderOutcome& outcome) {
  if (outcome.peak_rss_kib > 0)
    std::fprintf(stderr, "Quorvex: the decoder helper's %s job failed: %s (peak memory %ld KiB)\n",
                 job, outcome.fault.c_str(), outcome.peak_rss_kib);
  else
    std::fprintf(stderr, "Quorvex: the decoder helper's %s job failed: %s\n", job,
                 outcome.fault.c_str());
}

// The whole of a descriptor's file, when it is no larger than `limit` and exactly `size`.
std::optional<Bytes> read_exactly(int fd, std::uint64_t size, std::uint64_t limit) {
  struct stat status {};
  if (size > limit || ::fstat(fd, &status) != 0 ||
      static_cast<std::uint64_t>(status.st_size) != size)
    return std::nullopt;
  Bytes data(static_cast<std::size_t>(size));
  const ReadCount got = read_fully(fd, data.data(), data.size(), 0);
  if (got.error || got.bytes != data.size()) return std::nullopt;
  return data;
}

}  // namespace

std::optional<ConvertedPicture> convert_picture_in_decoder(int fd) {
  // The helper gets the file for reading only, whatever else `fd` allows.
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0 || (mode & O_ACCMODE) != O_RDONLY) return std::nullopt;
  UniqueFd output(::memfd_create("quorvex-picture", MFD_CLOEXEC));
  if (!output) return std::nullopt;
  DecoderJob job;
  job.kind = "picture";
  job.fds = {fd, output.get()};
  job.limits.cpu_seconds = 60;
  job.limits.file_size = kMaxPictureBytes;
  job.wall_limit = std::chrono::minutes(2);
  auto process = DecoderProcess::start(job);
  if (!process) {
    std::fprintf(stderr, "Quorvex: %s\n", process.error().c_str());
    return std::nullopt;
  }
  const DecoderOutcome outcome = (*process)->wait();
  if (!outcome.succeeded()) {
    log_failure("picture", outcome);
    return std::nullopt;
  }
  const DoneMessage& done = *outcome.done;
  if (done.width == 0 || done.height == 0 || done.width > kMaxPictureSide ||
      done.height > kMaxPictureSide)
    return std::nullopt;
  auto bytes = read_exactly(output.get(), done.bytes, kMaxPictureBytes);
  if (!bytes) return std::nullopt;
  return ConvertedPicture{"image/png", std::move(*bytes), done.width, done.height};
}

namespace {

class DecoderRun final : public VideoExportRun {
 public:
  void cancel() override {
    cancelled_ = true;
    if (auto p = process_.load()) p->kill();
  }
  double position_seconds() const override { return position_ns_.load() / 1e9; }
  double duration_seconds() const override { return duration_ns_.load() / 1e9; }

  std::atomic<std::shared_ptr<DecoderProcess>> process_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> position_ns_{0};
  std::atomic<std::int64_t> duration_ns_{0};
};

class DecoderVideoEncoder final : public VideoEncoder {
 public:
  std::shared_ptr<VideoExportRun> start(VideoExportJob job,
                                        std::function<void(ExportResult)> done) override {
    auto run = std::make_shared<DecoderRun>();
    // Everything from here on, the helper's start included, runs on a thread of this export's
    // own (start() is called from the main thread), which reports the end.
    std::thread([run, job = std::move(job), done = std::move(done)]() mutable {
      ExportResult result;
      try {
        result = export_in_helper(*run, job);
      } catch (...) {
        result = {ExportEnd::Failed, unreadable_file_message(job.source_name)};
      }
      run->process_.store(nullptr);
      try {
        done(std::move(result));
      } catch (...) {
      }
    }).detach();
    return run;
  }

 private:
  static ExportResult export_in_helper(DecoderRun& run, const VideoExportJob& job) {
    // 1. The layer in a file of its own, and the muxer's scratch file, for the helper.
    UniqueFd layer(::memfd_create("quorvex-layer", MFD_CLOEXEC));
    if (!layer || write_all(layer.get(), job.layer.data(), job.layer.size()) != 0)
      return {ExportEnd::Failed, "The caption layer could not be handed to the encoder."};
    UniqueFd scratch(job.scratch_path.empty()
                         ? ::memfd_create("quorvex-scratch", MFD_CLOEXEC)
                         : ::open(job.scratch_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!scratch) return {ExportEnd::Failed, output_failure(job.scratch_path, errno)};
    DecoderJob decoder_job;
    decoder_job.kind = "video";
    decoder_job.fds = {job.source->fd(), job.output->fd(), layer.get(), scratch.get()};
    // A long video takes long: the helper is stopped when it stops making progress.
    decoder_job.limits.cpu_seconds = 24 * 3600;
    decoder_job.limits.file_size = 1ull << 40;
    decoder_job.stall_limit = std::chrono::minutes(2);
    auto started = DecoderProcess::start(decoder_job);
    if (!started) return {ExportEnd::Failed, started.error()};
    std::shared_ptr<DecoderProcess> process = std::move(*started);
    run.process_.store(process);
    if (run.cancelled_) process->kill();  // cancelled while it started

    // 2. Its messages, until it has ended.
    const DecoderOutcome outcome = process->wait([&](const DecoderMessage& message) {
      if (const auto* p = std::get_if<ProgressMessage>(&message)) {
        run.position_ns_.store(p->position_ns);
        run.duration_ns_.store(p->duration_ns);
      }
    });
    if (run.cancelled_) return {ExportEnd::Cancelled, {}};
    if (outcome.succeeded()) return {ExportEnd::Finished, {}};
    log_failure("video", outcome);
    // The helper's own account of a file it refused; a crash or a limit is told as a file
    // that could not be read.
    if (outcome.failed && !outcome.killed) return {ExportEnd::Failed, outcome.failed->text};
    return {ExportEnd::Failed, unreadable_file_message(job.source_name)};
  }
};

}  // namespace

std::unique_ptr<VideoEncoder> make_decoder_video_encoder() {
  return std::make_unique<DecoderVideoEncoder>();
}

}  // namespace quorvex
