// Runs one video export the way the app does, outside a window, and prints its figures:
//
//   video_export_runner IN LAYER OUT.mp4 [SPEED-PRESET [QUALITY [LOOKAHEAD [X264-OPTIONS]]]]
//
// LAYER is the caption layer as the page hands it over (see video/caption_layer.h).
// prints "seconds=… first_frame_seconds=… rss_start_mb=… rss_peak_mb=… result=finished|failed: …".
// Both times count from the moment the export is asked for: to its end, and to the first frame
// x264 gives out (the pipeline's start, the layer's preparation and one frame's way through;
// "none" if no frame was encoded). The resident size is taken at that moment too, before
// GStreamer is even initialised (as on the app's first export), and its peak is the kernel's
// high-water mark from then on.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "gst/gst_video_encoder.h"
#include "process/decoder_jobs.h"

namespace {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvex;
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s IN LAYER OUT.mp4 [SPEED-PRESET [QUALITY [LOOKAHEAD "
                 "[X264-OPTIONS]]]]\n",
                 argv[0]);
    return 2;
  }
  gst::EncoderSettings settings;
  if (argc > 4) settings.speed_preset = argv[4];
  if (argc > 5) settings.quality = static_cast<unsigned>(std::stoul(argv[5]));
  if (argc > 6) settings.lookahead = static_cast<unsigned>(std::stoul(argv[6]));
  if (argc > 7) settings.x264_options = argv[7];
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> first_frame{0};
  settings.first_frame = [&] { first_frame = Clock::now().time_since_epoch().count(); };

  std::ifstream layer_in(argv[2], std::ios::binary);
  Bytes layer((std::istreambuf_iterator<char>(layer_in)), std::istreambuf_iterator<char>());
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || layer.empty()) {
    std::fprintf(stderr, "cannot read the input or the layer\n");
    return 2;
  }
  auto output = OutputFile::create(argv[3]);
  if (!output) {
    std::fprintf(stderr, "%s\n", output.error().c_str());
    return 2;
  }

  // Resets the high-water mark to the present size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double rss_start = status_mb("VmRSS");
  const auto started = Clock::now();
  std::promise<ExportResult> finished;
  // QUORVEX_EXPORT_IN_HELPER=1: as the app runs it, in the decoder helper (with the app's
  // settings; the resident figures are then this process's, not the helper's).
  const char* in_helper = std::getenv("QUORVEX_EXPORT_IN_HELPER");
  auto encoder =
      in_helper && *in_helper ? make_decoder_video_encoder() : gst::make_encoder(settings);
  auto run = encoder->start(
      {std::make_shared<OpenFile>(fd), std::move(layer), output->file(), output->scratch_path()},
      [&](ExportResult r) { finished.set_value(std::move(r)); });
  ExportResult result = finished.get_future().get();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  char first[32] = "none";
  if (const Clock::rep at = first_frame.load())
    std::snprintf(
        first, sizeof first, "%.3f",
        std::chrono::duration<double>(Clock::time_point(Clock::duration(at)) - started).count());
  const double rss_peak = status_mb("VmHWM");
  std::string outcome =
      result.end == ExportEnd::Finished ? "finished" : "failed: " + result.message;
  if (result.end == ExportEnd::Finished)
    if (auto committed = output->commit(); !committed) outcome = "failed: " + committed.error();
  std::printf("seconds=%.2f first_frame_seconds=%s rss_start_mb=%.0f rss_peak_mb=%.0f result=%s\n",
              seconds, first, rss_start, rss_peak, outcome.c_str());
  return result.end == ExportEnd::Finished ? 0 : 1;
}
