#pragma once
// The helper's own half of its confinement: resource limits first, then (once the job's
// libraries have loaded what they load at start) a seccomp filter that leaves it the system
// calls decoding needs on descriptors it already holds, and no way to open, create, connect or
// start anything.
#include <cstdint>

#include "process/decoder_messages.h"
#include "process/decoder_process.h"

namespace quorvex::decoder {

// Address space, CPU time, file size, no core dump, few descriptors. False when one is refused.
bool apply_limits(const DecoderLimits& limits);

// The facts the host checks before it trusts the helper with its input; read while /proc can
// still be opened, completed once the filter is in place.
ReadyMessage observe_before_filter(bool limits_set);

// Installs the filter (and no_new_privs with it); false when the system refused it. Fills in
// what `ready` reports of it.
bool install_filter(ReadyMessage& ready);

// Writes one message to the host's pipe; false when the pipe is gone. The last message ('D'
// or 'F') goes after one telling the helper's peak memory.
bool send(const DecoderMessage& message);

}  // namespace quorvex::decoder
