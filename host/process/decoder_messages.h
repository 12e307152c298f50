#pragma once
// What the decoder helper tells the host over its message pipe, and the reader the host runs
// over that pipe. The helper parses the user's files, so everything it says is treated as
// hostile: the reader takes bytes in any pieces, bounds every frame, checks each kind's exact
// size and text encoding, and refuses anything after the last message.
//
// A frame is a kind byte, the payload's length as two bytes (little-endian, at most
// kMaxPayload) and the payload. Numbers in payloads are little-endian.
//
//   'R' ready      seccomp mode (u8), no_new_privs (u8), limits set (u8), then the inodes of
//                  the helper's user, mount, PID, IPC and network namespaces (u64 each):
//                  sent once the helper is confined, before it reads a byte of its input
//   'P' progress   media time done and the source's duration, in nanoseconds (i64, ≥ 0)
//   'D' done       for a picture: its width and height (u32, not 0) and the byte count of the
//                  PNG written to the output (u64); empty for a video. The last message.
//   'F' failed     a reason (u8, DecoderFailure) and a UTF-8 text for the user, without
//                  control characters. The last message.
//   'N' note       a UTF-8 text for the log (the sandbox check reports through it)
//   'M' memory     the helper's peak resident memory in KiB (u64), sent before the last
//                  message
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "support/http.h"
#include "support/result.h"

namespace quorvex {

inline constexpr std::size_t kMaxPayload = 1024;
inline constexpr std::size_t kFrameHeader = 3;

enum class DecoderFailure : std::uint8_t {
  Unreadable = 1,  // the input is damaged or of a kind the decoders do not take
  TooLarge = 2,    // the input declares more than the limits allow
  Output = 3,      // the output could not be written
  Internal = 4,    // the helper itself could not work (a library missing, no memory)
};

struct ReadyMessage {
  std::uint8_t seccomp_mode = 0;  // 2: a filter is in place
  bool no_new_privs = false;
  bool limits_set = false;
  // Namespace identities as /proc/<pid>/ns/* names them: user, mnt, pid, ipc, net.
  std::uint64_t namespaces[5] = {};
};
struct ProgressMessage {
  std::int64_t position_ns = 0;
  std::int64_t duration_ns = 0;
};
struct DoneMessage {
  std::uint32_t width = 0, height = 0;  // a picture's; 0 for a video
  std::uint64_t bytes = 0;
};
struct FailedMessage {
  DecoderFailure reason = DecoderFailure::Internal;
  std::string text;
};
struct NoteMessage {
  std::string text;
};
struct MemoryMessage {
  std::uint64_t peak_kib = 0;
};
using DecoderMessage = std::variant<ReadyMessage, ProgressMessage, DoneMessage, FailedMessage,
                                    NoteMessage, MemoryMessage>;

// The order of the namespaces in ReadyMessage, as /proc/<pid>/ns/ names them.
inline constexpr const char* kNamespaceNames[5] = {"user", "mnt", "pid", "ipc", "net"};

// The bytes of one frame.
Bytes encode_message(const DecoderMessage& message);

// Takes the pipe's bytes as they come and hands out whole messages. Once it has refused
// something, or passed the last message ('D' or 'F'), it refuses everything after; the first
// message must be the ready one, and it comes once.
class DecoderMessageReader {
 public:
  // Adds bytes; the messages they complete are appended to `out`. An error names what was
  // wrong; the reader then stays failed.
  Result<void> feed(std::span<const std::uint8_t> bytes, std::vector<DecoderMessage>& out);
  // Whether the last message has been read.
  bool finished() const { return finished_; }
  // Whether bytes of an unfinished frame are waiting.
  bool partial() const { return !pending_.empty(); }

 private:
  Result<DecoderMessage> parse(std::uint8_t kind, std::span<const std::uint8_t> payload);
  Bytes pending_;
  bool ready_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

// The user's message for a file the helper could not read: "Could not read “clip.mp4”: the
// file is damaged or not supported."
std::string unreadable_file_message(std::string_view name);

}  // namespace quorvex
