#include "process/decoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/paths.h"
#include "support/platform.h"
#include "support/user_dirs.h"

extern char** environ;

namespace quorvex {

namespace {

// Where the helper sits inside the sandbox, and GStreamer's cache folder there.
constexpr const char* kSandboxHelper = "/app/quorvex-decoder";
constexpr const char* kSandboxCache = "/cache";

// Variables the helper keeps from the host's environment: GLib's and GStreamer's own
// switches for logs and checks, so that a test's fatal criticals hold in the helper too.
constexpr const char* kPassedVariables[] = {
    "G_DEBUG",
    "G_MESSAGES_DEBUG",
    "GST_DEBUG",
    "GST_DEBUG_NO_COLOR",
    "GST_PLUGIN_SYSTEM_PATH",
#ifdef QUORVEX_TEST_HOOKS
    // Test builds only: makes the helper wait, confined, before it reads its input, so that a
    // test can signal it at a known point.
    "QUORVEX_DECODER_HOLD",
#endif
};

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool is_directory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::uint64_t own_namespace(const char* name) {
  struct stat status {};
  const std::string path = std::string("/proc/self/ns/") + name;
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::vector<std::string> environment_for(const DecoderSetup& setup, bool namespaces) {
  std::vector<std::string> env;
  // A registry found as the host's GStreamer would find it; scanned in the helper's own
  // process when it is missing or stale (no scanner program is started).
  env.emplace_back("GST_REGISTRY_FORK=no");
  // A fresh process touches every page of a picture's buffers for the first time: asked for
  // huge pages, malloc makes that some 7,500 page faults instead of 45,000 for a 12-megapixel
  // photo (a quarter of the conversion's time).
  env.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  if (namespaces) {
    env.emplace_back("HOME=/");
    env.emplace_back(std::string("XDG_CACHE_HOME=") + kSandboxCache);
  } else {
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "GST_REGISTRY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  (void)setup;
  for (const char* name : kPassedVariables)
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// `sandboxed`: the status is bubblewrap's, which tells a helper's signal as 128 + its number.
std::string describe_status(int status, bool sandboxed) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (sandboxed && WIFEXITED(status) && WEXITSTATUS(status) > 128)
    return "ended by signal " + std::to_string(WEXITSTATUS(status) - 128);
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

}  // namespace

DecoderSetup default_decoder_setup() {
  DecoderSetup setup;
  setup.helper = env_or_empty("QUORVEX_DECODER");
  if (setup.helper.empty()) {
    const auto self = platform::executable_path();
    const auto folder = self ? parent_folder(*self) : std::nullopt;
    setup.helper = std::string(folder ? *folder : ".") + "/quorvex-decoder";
  }
  // QUORVEX_BWRAP set but empty runs the helper without bubblewrap (a machine without user
  // namespaces, as the tests make one).
  const char* bwrap = std::getenv("QUORVEX_BWRAP");
  setup.bwrap = bwrap ? bwrap : "/usr/bin/bwrap";
  const PathVariables variables = PathVariables::from_environment("com.quorvex.desktop");
  if (auto cache = variables.get("CACHE")) setup.gstreamer_cache = *cache + "/gstreamer-1.0";
  return setup;
}

std::vector<std::string> sandbox_arguments(const DecoderSetup& setup) {
  std::vector<std::string> args = {
      setup.bwrap,
      // Namespaces of its own: no other process, no network, no System V IPC, no host name,
      // and no way back to the user's (a user namespace without capabilities).
      "--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-net", "--unshare-uts",
      "--unshare-cgroup-try", "--cap-drop", "ALL",
      // Gone with the host, and no terminal to push input into.
      "--die-with-parent", "--new-session",
      // The system's programs and libraries to read, nothing of the user's: no home, no
      // /tmp, no display or D-Bus socket (nothing under /run), of /etc only what the loader
      // needs.
      "--ro-bind", "/usr", "/usr"};
  for (const char* top : {"/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin"}) {
    char target[256];
    const ssize_t n = ::readlink(top, target, sizeof target - 1);
    if (n > 0) {
      args.insert(args.end(), {"--symlink", std::string(target, static_cast<std::size_t>(n)), top});
    } else if (is_directory(top)) {
      args.insert(args.end(), {"--ro-bind", top, top});
    }
  }
  // The loader's cache, and the system's alternatives, through which some libraries are
  // found (a codec's libblas.so.3).
  args.insert(args.end(),
              {"--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache", "--ro-bind-try",
               "/etc/alternatives", "/etc/alternatives", "--proc", "/proc", "--dev", "/dev"});
  // GStreamer's registry of plug-ins, read only: the helper does not scan them all again.
  if (!setup.gstreamer_cache.empty() && is_directory(setup.gstreamer_cache))
    args.insert(args.end(), {"--ro-bind", setup.gstreamer_cache,
                             std::string(kSandboxCache) + "/gstreamer-1.0"});
  args.insert(args.end(),
              {"--ro-bind", setup.helper, kSandboxHelper, "--chdir", "/", "--", kSandboxHelper});
  return args;
}

Result<std::unique_ptr<DecoderProcess>> DecoderProcess::start(const DecoderJob& job,
                                                              const DecoderSetup& setup,
                                                              bool namespaces) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return fail(std::string("no pipe: ") + std::strerror(errno));
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  // 1. Every descriptor for the helper copied above the numbers it gets there (all close on
  //    exec), so that placing one never overwrites another.
  std::vector<UniqueFd> staged;
  auto stage = [&](int fd) {
    staged.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 64));
    return static_cast<bool>(staged.back());
  };
  if (!stage(write_end.get())) return fail("no descriptor for the helper");
  for (int fd : job.fds)
    if (!stage(fd)) return fail("no descriptor for the helper");

  // 2. In the child: each copy placed at its number, everything above closed, signals as
  //    new, a session of its own.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (std::size_t i = 0; i < staged.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, staged[i].get(), kMessageFd + static_cast<int>(i));
  posix_spawn_file_actions_addclosefrom_np(&actions, kMessageFd + static_cast<int>(staged.size()));
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  std::vector<std::string> args =
      namespaces ? sandbox_arguments(setup) : std::vector<std::string>{setup.helper};
  args.insert(args.end(),
              {job.kind, std::to_string(job.limits.address_space),
               std::to_string(job.limits.cpu_seconds), std::to_string(job.limits.file_size)});
  std::vector<std::string> env = environment_for(setup, namespaces);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0)
    return fail("the decoder helper could not be started (" + args[0] + ": " +
                std::strerror(spawned) + ")");
  UniqueFd pidfd(pidfd_open(pid));
  auto process = std::unique_ptr<DecoderProcess>(
      new DecoderProcess(pid, std::move(pidfd), std::move(read_end), job));
  process->namespaces_ = namespaces;
  return process;
}

Result<std::unique_ptr<DecoderProcess>> DecoderProcess::start(const DecoderJob& job) {
  const DecoderEnvironment& environment = decoder_environment();
  return start(job, environment.setup, environment.confinement.namespaces);
}

DecoderProcess::DecoderProcess(pid_t pid, UniqueFd pidfd, UniqueFd messages, const DecoderJob& job)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      messages_(std::move(messages)),
      wall_limit_(job.wall_limit),
      stall_limit_(job.stall_limit) {}

DecoderProcess::~DecoderProcess() {
  if (reaped_) return;
  kill();
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void DecoderProcess::kill() {
  killed_ = true;
  if (pidfd_) {
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
  } else if (!reaped_) {
    ::kill(pid_, SIGKILL);
  }
}

DecoderOutcome DecoderProcess::wait(const std::function<void(const DecoderMessage&)>& on_message) {
  using Clock = std::chrono::steady_clock;
  DecoderOutcome out;
  DecoderMessageReader reader;
  const Clock::time_point started = Clock::now();
  Clock::time_point last_progress = started;
  bool exited = false;
  auto fault = [&](std::string why) {
    if (out.fault.empty()) out.fault = std::move(why);
    kill();
  };

  auto take = [&](const DecoderMessage& message) {
    if (const auto* ready = std::get_if<ReadyMessage>(&message)) {
      out.ready = *ready;
      // The helper confines itself before it reads a byte; one that did not is not used.
      if (ready->seccomp_mode != 2 || !ready->no_new_privs || !ready->limits_set)
        return fault("the helper is not confined");
      if (namespaces_ && ready->namespaces[1] == own_namespace("mnt"))
        return fault("the helper shares the host's mount namespace");
    } else if (std::holds_alternative<ProgressMessage>(message)) {
      last_progress = Clock::now();
    } else if (const auto* done = std::get_if<DoneMessage>(&message)) {
      out.done = *done;
    } else if (const auto* failed = std::get_if<FailedMessage>(&message)) {
      out.failed = *failed;
    } else if (const auto* note = std::get_if<NoteMessage>(&message)) {
      out.notes.push_back(note->text);
    } else if (const auto* memory = std::get_if<MemoryMessage>(&message)) {
      out.peak_rss_kib = static_cast<long>(std::min<std::uint64_t>(memory->peak_kib, 1ull << 40));
    }
    if (on_message) on_message(message);
  };

  std::uint8_t buffer[4096];
  std::vector<DecoderMessage> messages;
  while (messages_ || !exited) {
    // 1. The nearer of the two limits.
    int timeout = -1;
    const Clock::time_point now = Clock::now();
    auto consider = [&](std::chrono::milliseconds limit, Clock::time_point since,
                        const char* what) {
      if (limit.count() <= 0 || killed_) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + limit - now);
      if (left.count() <= 0) return fault(what);
      if (timeout < 0 || left.count() < timeout) timeout = static_cast<int>(left.count());
    };
    consider(wall_limit_, started, "the helper ran over its time limit");
    consider(stall_limit_, last_progress, "the helper made no progress for too long");

    // 2. Messages, and the process's end.
    pollfd fds[2];
    nfds_t count = 0;
    const int message_slot = messages_ ? static_cast<int>(count) : -1;
    if (messages_) fds[count++] = {messages_.get(), POLLIN, 0};
    const int exit_slot = (pidfd_ && !exited) ? static_cast<int>(count) : -1;
    if (exit_slot >= 0) fds[count++] = {pidfd_.get(), POLLIN, 0};
    if (count == 0) break;  // no pidfd: the pipe's end stands for the process's
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) {
      fault("the helper could not be watched");
      break;
    }
    if (ready <= 0) continue;
    if (exit_slot >= 0 && fds[exit_slot].revents) exited = true;
    if (message_slot >= 0 && fds[message_slot].revents) {
      const ssize_t n = ::read(messages_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        messages_ = UniqueFd();
        if (reader.partial() && out.fault.empty()) fault("the helper's last message was cut");
        continue;
      }
      messages.clear();
      auto fed = reader.feed(std::span(buffer, static_cast<std::size_t>(n)), messages);
      for (const DecoderMessage& message : messages) take(message);
      if (!fed) {
        fault("the helper sent " + fed.error());
        messages_ = UniqueFd();
      }
    }
  }

  // 3. Reaped. (Its peak memory comes from the helper itself: the system's figure for a
  //    child started with vfork counts the parent's memory too.)
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  out.wait_status = status;
  out.killed = killed_;
  if (out.fault.empty()) {
    if (killed_) {
      out.fault = "the helper was stopped";
    } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      out.fault = "the helper " + describe_status(status, namespaces_);
    } else if (out.failed) {
      out.fault = "the helper failed: " + out.failed->text;
    } else if (!out.done) {
      out.fault = "the helper ended without a result";
    }
  }
  return out;
}

Confinement check_confinement(const DecoderSetup& setup) {
  Confinement result;
  if (setup.bwrap.empty()) {
    result.reason = "bubblewrap is turned off";
    return result;
  }
  if (::access(setup.bwrap.c_str(), X_OK) != 0) {
    result.reason = setup.bwrap + " is not there";
    return result;
  }
  DecoderJob job;
  job.kind = "check";
  job.wall_limit = std::chrono::seconds(60);
  auto process = DecoderProcess::start(job, setup, true);
  if (!process) {
    result.reason = process.error();
    return result;
  }
  DecoderOutcome outcome = (*process)->wait();
  result.ready = outcome.ready;
  if (!outcome.succeeded()) {
    result.reason = outcome.fault;
    return result;
  }
  result.namespaces = true;
  return result;
}

const DecoderEnvironment& decoder_environment() {
  static const DecoderEnvironment* environment = [] {
    auto* e = new DecoderEnvironment{default_decoder_setup(), {}};
    e->confinement = check_confinement(e->setup);
    if (e->confinement.namespaces) {
      std::fprintf(stderr,
                   "Quorvex: pictures and videos are decoded in %s, confined by bubblewrap (its "
                   "own user, mount, PID, IPC and network namespaces), a seccomp filter and "
                   "resource limits.\n",
                   e->setup.helper.c_str());
    } else {
      std::fprintf(stderr,
                   "Quorvex: bubblewrap cannot confine the decoder helper here (%s); pictures "
                   "and videos are decoded in %s confined by a seccomp filter and resource "
                   "limits only.\n",
                   e->confinement.reason.c_str(), e->setup.helper.c_str());
    }
    return e;
  }();
  return *environment;
}

void check_decoder_in_background() noexcept {
  try {
    std::thread([] {
      try {
        (void)decoder_environment();
      } catch (...) {  // no memory: the first job checks again
      }
    }).detach();
  } catch (...) {  // no thread: the first job checks
  }
}

}  // namespace quorvex
