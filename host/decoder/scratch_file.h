#pragma once
// The muxer's scratch file. mp4mux moves the video's index to the front through a file it opens
// by name (with fopen), while the filter lets the helper open nothing. The helper answers that
// one name from a descriptor the host opened: its own fopen64, found by the muxer before the C
// library's, hands out a stream on a copy of the descriptor, and leaves every other name to the
// C library (where the filter refuses it).
namespace quorvex::decoder {

// The name the muxer is given.
inline constexpr const char* kScratchName = "/quorvex-scratch";

// From now on, opening kScratchName gives the file behind `fd`, emptied.
void use_scratch_descriptor(int fd);

}  // namespace quorvex::decoder
