// What starting the decoder helper costs, in the confinement this machine allows (bubblewrap's
// sandbox, or the fallback with QUORVEX_BWRAP set empty): from the spawn to its end, for a job
// that does nothing (the start-up check: the sandbox, the program and its libraries, the limits
// and the filter) and for a video job that fails at once on an empty caption layer (the same
// plus GStreamer's start and the plug-ins loaded before the filter). Prints medians.
//   decoder_start_runner [ROUNDS]
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "process/decoder_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds from the spawn to the helper's end, and to its ready message.
std::pair<double, double> time_job(const quorvex::DecoderJob& job) {
  const auto started = Clock::now();
  Clock::time_point ready = started;
  auto process = quorvex::DecoderProcess::start(job);
  if (!process) {
    std::fprintf(stderr, "%s\n", process.error().c_str());
    std::exit(1);
  }
  (*process)->wait([&](const quorvex::DecoderMessage& m) {
    if (std::holds_alternative<quorvex::ReadyMessage>(m)) ready = Clock::now();
  });
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  return {ms(Clock::now() - started), ms(ready - started)};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const auto& environment = quorvex::decoder_environment();
  std::printf("confinement: %s\n", environment.confinement.namespaces
                                       ? "bubblewrap + seccomp + limits"
                                       : "seccomp + limits (no bubblewrap)");
  std::vector<double> check, video, video_ready;
  for (int i = 0; i < rounds; ++i) {
    quorvex::DecoderJob job;
    job.kind = "check";
    check.push_back(time_job(job).first);

    // Empty files for every descriptor of a video job: it fails at its first read.
    std::vector<int> fds;
    fds.reserve(4);
    for (int k = 0; k < 4; ++k) fds.emplace_back(::memfd_create("empty", MFD_CLOEXEC));
    quorvex::DecoderJob video_job;
    video_job.kind = "video";
    video_job.fds = fds;
    const auto [total, ready] = time_job(video_job);
    video.push_back(total);
    video_ready.push_back(ready);
    for (int fd : fds) ::close(fd);
  }
  std::printf("helper start (check job, spawn to exit): %.1f ms\n", median(check));
  std::printf(
      "helper start for a video (spawn to ready, GStreamer's plug-ins loaded): %.1f ms; "
      "to exit %.1f ms\n",
      median(video_ready), median(video));
  std::printf("(medians of %d)\n", rounds);
  return 0;
}
