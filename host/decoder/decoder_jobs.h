#pragma once
// The helper's jobs. Each has two halves: what its libraries load before the seccomp filter
// goes on, and the work itself, which starts with the first byte of the user's file and may
// only use the descriptors the host handed over. A job's exit status is 0 when it sent its
// last message ('D' or 'F').

namespace quorvex::decoder {

// A HEIC/HEIF picture (descriptor 4, read only) converted to the PNG the web view gets,
// written to descriptor 5.
void prepare_picture_job();
int run_picture_job();

// One video export: the source (4), the output file (5), the caption layer (6, the page's
// bytes), the muxer's scratch file (7).
void prepare_video_job();
int run_video_job();

#ifdef QUORVEX_TEST_HOOKS
// Test builds only: tries what the sandbox must refuse, as plan lines read from descriptor 4
// ("open PATH", "create PATH", "connect PORT", "exec PATH", "kill PID"), and notes each outcome;
// "descriptors all" notes the descriptors it holds.
int run_probe_job();
#endif

}  // namespace quorvex::decoder
