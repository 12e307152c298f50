#pragma once
// Runs a piece of a test in a child process: to act as an ordinary user when the tests run as
// root, to mount a small file system of its own, or to survive a call that would block forever.
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace quorvex::testing_support {

// Ids of two ordinary users that need no entry in the user database: the kernel only sees
// numbers.
inline constexpr uid_t kUserA = 47001;
inline constexpr uid_t kUserB = 47002;

// In the child, as root: becomes `uid` (its group of the same number, no other groups).
inline bool become_user(uid_t uid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// Runs `body` in a child process and returns the text it returned; nothing when the child
// died, or still ran after `timeout_seconds` (it is killed then).
inline std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                               unsigned timeout_seconds = 20) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(timeout_seconds);
    const std::string out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace quorvex::testing_support
