// quorvex-decoder: one job per start, given by the host as
//
//   quorvex-decoder JOB ADDRESS_SPACE_BYTES CPU_SECONDS FILE_SIZE_BYTES
//
// with the message pipe at descriptor 3 and the job's descriptors from 4 on. In order: the
// limits; what the job's libraries load at start; the filter; the ready message; then the job,
// which reads the user's bytes. Any failure before the filter ends the helper without a ready
// message, and the host uses nothing of it.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/confinement.h"
#include "decoder/decoder_jobs.h"

namespace {

bool parse_number(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvex;
  using namespace quorvex::decoder;
  if (argc != 5) return 2;
  const std::string job = argv[1];
  DecoderLimits limits;
  if (!parse_number(argv[2], limits.address_space) || !parse_number(argv[3], limits.cpu_seconds) ||
      !parse_number(argv[4], limits.file_size))
    return 2;
  int (*run)() = nullptr;
  void (*prepare)() = nullptr;
  if (job == "picture") {
    prepare = prepare_picture_job;
    run = run_picture_job;
  } else if (job == "video") {
    prepare = prepare_video_job;
    run = run_video_job;
  } else if (job == "check") {
    run = [] { return send(DoneMessage{}) ? 0 : 1; };
#ifdef QUORVEX_TEST_HOOKS
  } else if (job == "probe") {
    run = run_probe_job;
#endif
  } else {
    return 2;
  }

  const bool limited = apply_limits(limits);
  if (prepare) prepare();
  ReadyMessage ready = observe_before_filter(limited);
  if (!install_filter(ready)) return 3;
  if (!send(ready)) return 1;
#ifdef QUORVEX_TEST_HOOKS
  // Held, confined, before the input is read, until a test's signal ends it.
  if (const char* hold = std::getenv("QUORVEX_DECODER_HOLD"); hold && job == hold)
    for (;;) ::pause();
#endif
  const int status = run();
  // The pipeline's threads may still be winding down: end without running destructors.
  std::_Exit(status);
}
