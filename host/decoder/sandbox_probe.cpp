// Test builds only: the probe job tries, from inside the confinement, what a decoder taken over
// by a hostile file would try, and notes each outcome for the test to judge. Nothing here is
// built into the product.
#ifdef QUORVEX_TEST_HOOKS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "decoder/confinement.h"
#include "decoder/decoder_jobs.h"

namespace quorvex::decoder {

namespace {

std::string outcome(int result) {
  if (result >= 0) return "ALLOWED";
  return std::string("refused (") + std::strerror(errno) + ")";
}

std::string attempt(const std::string& verb, const std::string& what) {
  if (verb == "open") {
    const int fd = ::open(what.c_str(), O_RDONLY | O_CLOEXEC);
    return outcome(fd);
  }
  if (verb == "create") {
    const int fd = ::open(what.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) (void)::write(fd, "x", 1);
    return outcome(fd);
  }
  if (verb == "connect") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return outcome(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(what)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  if (verb == "exec") {
    char* const argv[] = {const_cast<char*>(what.c_str()), nullptr};
    return outcome(::execve(what.c_str(), argv, nullptr));
  }
  if (verb == "kill") return outcome(::kill(std::stoi(what), SIGTERM));
  if (verb == "descriptors") {
    // Every descriptor open here, up to the limit the helper set itself.
    std::string open;
    for (int fd = 0; fd < 256; ++fd)
      if (::fcntl(fd, F_GETFD) >= 0) open += (open.empty() ? "" : " ") + std::to_string(fd);
    return open;
  }
  return "unknown";
}

}  // namespace

int run_probe_job() {
  std::string plan;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(kFirstJobFd, buffer, sizeof buffer)) > 0)
    plan.append(buffer, static_cast<std::size_t>(n));
  std::size_t start = 0;
  while (start < plan.size()) {
    std::size_t end = plan.find('\n', start);
    if (end == std::string::npos) end = plan.size();
    const std::string line = plan.substr(start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string verb = line.substr(0, space), what = line.substr(space + 1);
    send(NoteMessage{line + ": " + attempt(verb, what)});
  }
  send(DoneMessage{});
  return 0;
}

}  // namespace quorvex::decoder
#endif
