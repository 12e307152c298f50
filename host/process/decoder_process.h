#pragma once
// The decoder helper, seen from the host: one `quorvex-decoder` process per job, started inside
// a bubblewrap sandbox (its own user, mount, PID, IPC and network namespaces, only /usr to
// read), or, where the system cannot create namespaces, on its own; in both cases it locks
// itself in with a seccomp filter and resource limits before it reads its input. The host hands
// it open descriptors only (the helper never opens a path) and reads its messages
// (decoder_messages.h); waiting on it blocks, so it runs on a worker thread.
//
// Descriptors in the helper: 3 is the message pipe, then the job's own from 4 on.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/decoder_messages.h"
#include "support/resolved_path.h"
#include "support/result.h"

namespace quorvex {

inline constexpr int kMessageFd = 3;
inline constexpr int kFirstJobFd = 4;

struct DecoderLimits {
  std::uint64_t address_space = 4ull << 30;  // bytes of address space
  std::uint64_t cpu_seconds = 120;
  std::uint64_t file_size = 1ull << 30;  // the largest file the helper may write
};

struct DecoderJob {
  std::string kind;      // "picture", "video", "check" (and "probe" in test builds)
  std::vector<int> fds;  // become 4, 5, … in the helper, in this order
  DecoderLimits limits;
  // The helper is killed when it runs this long, or sends no progress for `stall_limit`
  // (zero: no such limit).
  std::chrono::milliseconds wall_limit{0};
  std::chrono::milliseconds stall_limit{0};
};

// Where the helper is and what confines it.
struct DecoderSetup {
  std::string helper;  // the executable
  std::string bwrap;   // bubblewrap; empty to run the helper without it
  // GStreamer's registry folder, bound read-only into the sandbox when it exists.
  std::string gstreamer_cache;
};

// The helper beside the running program (or QUORVEX_DECODER), bubblewrap at /usr/bin/bwrap
// (or QUORVEX_BWRAP; empty for none), GStreamer's cache under the user's cache folder.
DecoderSetup default_decoder_setup();

// What a check run found the sandbox to be.
struct Confinement {
  bool namespaces = false;  // bubblewrap's sandbox works here
  std::optional<ReadyMessage> ready;
  std::string reason;  // why bubblewrap is not used, when it is not
};

// Runs the helper's start-up check inside bubblewrap, and says whether it works.
Confinement check_confinement(const DecoderSetup& setup);

// The setup and confinement of this process's jobs, checked once (at the first call) and
// logged once.
struct DecoderEnvironment {
  DecoderSetup setup;
  Confinement confinement;
};
const DecoderEnvironment& decoder_environment();
// Makes that check on a thread of its own; returns at once.
void check_decoder_in_background() noexcept;

// How a helper's run ended.
struct DecoderOutcome {
  std::optional<ReadyMessage> ready;
  std::optional<DoneMessage> done;
  std::optional<FailedMessage> failed;
  std::vector<std::string> notes;
  int wait_status = 0;    // as waitpid reports it
  bool killed = false;    // by kill(), a time limit or a refused message
  std::string fault;      // what went wrong, for the log: empty when the job succeeded
  long peak_rss_kib = 0;  // as the helper told it (0: it did not)
  bool succeeded() const { return done && fault.empty(); }
};

class DecoderProcess {
 public:
  // Starts one job. `namespaces`: inside bubblewrap (the setup's bwrap).
  static Result<std::unique_ptr<DecoderProcess>> start(const DecoderJob& job,
                                                       const DecoderSetup& setup, bool namespaces);
  // Starts one job as this process's environment says.
  static Result<std::unique_ptr<DecoderProcess>> start(const DecoderJob& job);
  ~DecoderProcess();
  DecoderProcess(const DecoderProcess&) = delete;
  DecoderProcess& operator=(const DecoderProcess&) = delete;

  // Reads the helper's messages until it has ended, and reaps it. Blocks: call it on a worker.
  // `on_message` (optional) sees each message as it comes, on this thread.
  DecoderOutcome wait(const std::function<void(const DecoderMessage&)>& on_message = {});
  // Ends the helper (SIGKILL); wait() then returns. From any thread, also before wait().
  void kill();
  // The process started: bubblewrap's, or the helper's when it runs without it.
  pid_t pid() const { return pid_; }

 private:
  DecoderProcess(pid_t pid, UniqueFd pidfd, UniqueFd messages, const DecoderJob& job);
  pid_t pid_;
  UniqueFd pidfd_;
  UniqueFd messages_;
  std::chrono::milliseconds wall_limit_, stall_limit_;
  std::atomic<bool> killed_{false};
  bool reaped_ = false;
  bool namespaces_ = false;  // started in bubblewrap: its mount namespace must differ
};

// The bubblewrap arguments of a job, up to and including the helper's in-sandbox path.
std::vector<std::string> sandbox_arguments(const DecoderSetup& setup);

}  // namespace quorvex
