#include "decoder/confinement.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <malloc.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fd_io.h"

namespace quorvex::decoder {

namespace {

bool set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  return ::setrlimit(resource, &limit) == 0;
}

// The calls the decoders, their threads and the message pipe need, on descriptors the helper
// holds; anything not listed fails with EPERM.
constexpr int kAllowed[] = {
    // memory
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(mincore),
    SCMP_SYS(membarrier),
    // reading and writing what is open
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(pread64),
    SCMP_SYS(pwrite64),
    SCMP_SYS(preadv),
    SCMP_SYS(pwritev),
    SCMP_SYS(lseek),
    SCMP_SYS(close),
    SCMP_SYS(dup),
    SCMP_SYS(dup3),
    SCMP_SYS(fcntl),
    SCMP_SYS(fstat),
    SCMP_SYS(ftruncate),
    SCMP_SYS(fsync),
    SCMP_SYS(fdatasync),
    SCMP_SYS(fadvise64),
    SCMP_SYS(pipe2),
    SCMP_SYS(eventfd2),
    // waiting
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(select),
    SCMP_SYS(pselect6),
    SCMP_SYS(pause),
    SCMP_SYS(futex),
    SCMP_SYS(nanosleep),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(sched_yield),
    SCMP_SYS(epoll_create1),
    SCMP_SYS(epoll_ctl),
    SCMP_SYS(epoll_wait),
    SCMP_SYS(epoll_pwait),
    // threads
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_getscheduler),
    SCMP_SYS(sched_getattr),
    SCMP_SYS(sched_get_priority_max),
    SCMP_SYS(sched_get_priority_min),
    SCMP_SYS(getpriority),
    // clocks and facts about itself
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getppid),
    SCMP_SYS(getuid),
    SCMP_SYS(geteuid),
    SCMP_SYS(getgid),
    SCMP_SYS(getegid),
    SCMP_SYS(getresuid),
    SCMP_SYS(getresgid),
    SCMP_SYS(uname),
    SCMP_SYS(sysinfo),
    SCMP_SYS(getrusage),
    SCMP_SYS(times),
    SCMP_SYS(getrlimit),
    SCMP_SYS(getrandom),
    SCMP_SYS(getcwd),
    // signals, and the end
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

}  // namespace

bool apply_limits(const DecoderLimits& limits) {
  // Every thread's malloc arena reserves address space of its own: a few arenas keep the
  // limit about memory really used.
  mallopt(M_ARENA_MAX, 4);
  bool ok = true;
  ok &= set_limit(RLIMIT_AS, limits.address_space, limits.address_space);
  // The soft limit ends the helper with SIGXCPU, the hard one a little later with SIGKILL.
  ok &= set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 5);
  ok &= set_limit(RLIMIT_FSIZE, limits.file_size, limits.file_size);
  ok &= set_limit(RLIMIT_CORE, 0, 0);
  ok &= set_limit(RLIMIT_NOFILE, 256, 256);
  // No core dump, and no other process of the user may read its memory (ptrace, /proc/*/mem).
  ok &= ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return ok;
}

namespace {

// /proc/self/status, opened before the filter and read again at the end for the peak memory of
// this program (VmHWM: of its own image, unlike the process's figure, which counts the memory
// it shared with the host before it started).
int g_status_fd = -1;

std::uint64_t peak_kib() {
  char text[4096];
  const ssize_t n = g_status_fd < 0 ? -1 : ::pread(g_status_fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* line = std::strstr(text, "VmHWM:");
  return line ? std::strtoull(line + 6, nullptr, 10) : 0;
}

}  // namespace

ReadyMessage observe_before_filter(bool limits_set) {
  g_status_fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ReadyMessage ready;
  ready.limits_set = limits_set;
  for (std::size_t i = 0; i < 5; ++i) {
    struct stat status {};
    const std::string path = std::string("/proc/self/ns/") + kNamespaceNames[i];
    if (::stat(path.c_str(), &status) == 0) ready.namespaces[i] = status.st_ino;
  }
  return ready;
}

bool install_filter(ReadyMessage& ready) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!ctx) return false;
  bool ok = true;
  auto allow = [&](int call, unsigned count = 0, scmp_arg_cmp a = {}, scmp_arg_cmp b = {}) {
    if (count == 0) ok &= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0;
    if (count == 1) ok &= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1, a) == 0;
    if (count == 2) ok &= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 2, a, b) == 0;
  };
  for (int call : kAllowed) allow(call);
  // Opening anything fails as a refused permission, which libraries take in their stride.
  for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat)})
    ok &= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), call, 0) == 0;
  // Threads, but no new process: clone only with CLONE_THREAD. clone3 passes its flags in
  // memory the filter cannot read; ENOSYS makes the C library use clone.
  allow(SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  ok &= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  // A connected pair of local sockets (GStreamer's wake-ups): reaches nothing outside.
  allow(SCMP_SYS(socketpair), 1, SCMP_A0(SCMP_CMP_EQ, AF_UNIX));
  // The status of a descriptor it holds (fstat is fstatat with an empty path).
  allow(SCMP_SYS(newfstatat), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
  allow(SCMP_SYS(statx), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
  // Signals to itself only (abort), limits read but not raised, a few harmless prctl and
  // ioctl requests (thread names, terminal checks, bytes waiting on a pipe).
  const auto self = static_cast<scmp_datum_t>(::getpid());
  allow(SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self));
  allow(SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0));
  for (int option :
       {PR_SET_NAME, PR_GET_NAME, PR_GET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_GET_DUMPABLE, PR_SET_VMA})
    allow(SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(option)));
  for (unsigned long request : {TCGETS, FIONREAD})
    allow(SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, request));
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  if (!ok) return false;
  ready.seccomp_mode = static_cast<std::uint8_t>(::prctl(PR_GET_SECCOMP, 0, 0, 0, 0));
  ready.no_new_privs = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
  return true;
}

bool send(const DecoderMessage& message) {
  if (std::holds_alternative<DoneMessage>(message) ||
      std::holds_alternative<FailedMessage>(message))
    (void)send(MemoryMessage{peak_kib()});
  const Bytes frame = encode_message(message);
  return write_all(kMessageFd, frame.data(), frame.size()) == 0;
}

}  // namespace quorvex::decoder
