#include "media/media_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "app/config.h"
#include "media/media_urls.h"
#include "support/fd_io.h"
#include "support/platform.h"
#include "support/random.h"

namespace quorvex {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kSendChunk = 256 * 1024;

Response refusal(int status) {
  Response response;
  response.status = status;
  if (status == 405) response.add_header("Allow", "GET, HEAD");
  return response;
}

// Compares in time independent of where the first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // closed, or the send timeout ran out
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_region(int fd, const FileRegion& region, std::vector<char>& buffer) {
  std::uint64_t done = 0;
  while (done < region.length) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), region.length - done));
    const ReadCount got = read_fully(region.file->fd(), buffer.data(), want, region.offset + done);
    // A file that shrank cannot fill the promised length: the connection is cut instead (a read
    // error after some bytes comes again on the next read).
    if (got.bytes == 0) return false;
    if (!send_all(fd, buffer.data(), got.bytes)) return false;
    done += got.bytes;
  }
  return true;
}

// Writes one answer. The length is always sent (the connection may carry further requests);
// after HEAD the body is left out.
bool send_response(int fd, const Response& response, bool head_only, bool keep_alive) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " ";
  text += reason_phrase(response.status);
  text += "\r\n";
  std::optional<std::string_view> declared;
  for (const auto& h : response.headers) {
    if (iequals(h.name, "content-length")) {
      declared = h.value;
      continue;
    }
    text += h.name + ": " + h.value + "\r\n";
  }
  const std::string length =
      head_only && declared ? std::string(*declared) : std::to_string(response.body_size());
  text += "Content-Length: " + length + "\r\n";
  text += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!send_all(fd, text.data(), text.size())) return false;
  if (head_only) return true;

  std::vector<char> buffer;
  for (const auto& piece : response.body) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      if (!send_all(fd, bytes->data(), bytes->size())) return false;
      continue;
    }
    if (const auto* shared = std::get_if<SharedBytes>(&piece)) {
      if (!send_all(fd, shared->view().data(), shared->view().size())) return false;
      continue;
    }
    if (buffer.empty()) buffer.resize(kSendChunk);
    if (!send_region(fd, std::get<FileRegion>(piece), buffer)) return false;
  }
  return true;
}

bool wants_close(const RequestHead& head) {
  if (head.version == "HTTP/1.0") return true;
  auto connection = head.header("Connection");
  if (!connection) return false;
  // A comma-separated list of options; "close" anywhere in it ends the connection.
  std::string_view rest = *connection;
  for (;;) {
    const auto comma = rest.find(',');
    if (iequals(trim_blanks(rest.substr(0, comma)), "close")) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// Reads from the peer into `buffer` until `done(buffer)` or the deadline; false when the time
// ran out, the peer closed, or the buffer outgrew `limit` (then `*too_long` is set).
template <class Done>
bool receive_until(int fd, std::string& buffer, Clock::time_point deadline, std::size_t limit,
                   Done done, bool* too_long) {
  char chunk[4096];
  while (!done(buffer)) {
    if (buffer.size() > limit) {
      *too_long = true;
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

bool has_line(const std::string& buffer) { return buffer.find('\n') != std::string::npos; }

}  // namespace

bool presents_token(std::string_view line, std::string_view token) {
  // "METHOD SP /TOKEN/rest SP VERSION": the target starts after the first space.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view target = line.substr(space + 1);
  return target.size() >= token.size() + 2 && target[0] == '/' &&
         same_secret(target.substr(1, token.size()), token) && target[token.size() + 1] == '/';
}

std::variant<Request, Response> admit_relay_request(const RequestHead& head,
                                                    const RelayDoor& door) {
  // 1. Reading only: GET and HEAD, with no body to skip.
  if (head.method != "GET" && head.method != "HEAD") return refusal(405);
  if (head.count("Transfer-Encoding") > 0) return refusal(400);
  if (auto length = head.header("Content-Length"); length && *length != "0") return refusal(400);

  // 2. The request must be addressed to this relay by its address: a page elsewhere that has
  //    a name resolve to 127.0.0.1 sends its own name here.
  if (head.count("Host") != 1 || *head.header("Host") != door.host) return refusal(400);

  // 3. The media player sends no Origin; a page that does must be ours.
  if (head.count("Origin") > 1) return refusal(403);
  if (auto origin = head.header("Origin"); origin && *origin != kPageOrigin) return refusal(403);

  // 4. The token opens the door; without it nothing is said about what exists.
  const std::string_view target = head.target;
  if (target.size() < door.token.size() + 2 || target[0] != '/' ||
      !same_secret(target.substr(1, door.token.size()), door.token) ||
      target[door.token.size() + 1] != '/')
    return refusal(404);

  // 5. What follows is a local-media URL's encoded path, for the shared handler.
  Request request;
  request.method = head.method;
  request.url = std::string(kMediaScheme) + "://localhost/" +
                std::string(target.substr(door.token.size() + 2));
  request.headers = head.headers;
  return request;
}

struct MediaRelay::Shared {
  const LocalMediaScope* scope = nullptr;
  RelayLimits limits;
  RelayDoor door;
  std::uint16_t port = 0;
  int listen_fd = -1;
  platform::WakeSignal wake;
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable idle;
  bool stopping = false;
  std::set<int> clients;     // every open connection
  std::deque<int> unproven;  // those that have not shown the token, oldest first
  std::size_t proven = 0;

  void accept_loop(const std::shared_ptr<Shared>& self);
  // Serves a connection; true when it had shown the token (it then held a slot).
  bool serve(int fd);
  // Gives a connection whose request line showed the token one of the slots. False when it
  // was cut meanwhile (it waited longest while others arrived), or no slot is free.
  bool prove(int fd, bool* full);
  void forget(int fd, bool was_proven);
};

bool MediaRelay::Shared::prove(int fd, bool* full) {
  std::lock_guard lock(mutex);
  auto it = std::find(unproven.begin(), unproven.end(), fd);
  if (it == unproven.end()) return false;
  unproven.erase(it);
  if (proven >= limits.max_connections) {
    *full = true;
    return false;
  }
  ++proven;
  return true;
}

void MediaRelay::Shared::forget(int fd, bool was_proven) {
  std::lock_guard lock(mutex);
  clients.erase(fd);
  if (was_proven)
    --proven;
  else if (auto it = std::find(unproven.begin(), unproven.end(), fd); it != unproven.end())
    unproven.erase(it);
}

bool MediaRelay::Shared::serve(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const auto send_ms = limits.send_timeout.count();
  timeval send_timeout{static_cast<time_t>(send_ms / 1000),
                       static_cast<suseconds_t>((send_ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);

  std::string buffer;
  bool too_long = false;
  // 1. The request line, soon: it shows whether the peer knows the token. Until it does, the
  //    connection holds no slot and is the first to go when others arrive.
  const auto accepted = Clock::now();
  const auto line_time = std::min(limits.request_line_timeout, limits.head_timeout);
  if (!receive_until(fd, buffer, accepted + line_time, limits.max_head_bytes, has_line,
                     &too_long)) {
    if (too_long) send_response(fd, refusal(431), false, false);
    return false;
  }
  std::string_view line = std::string_view(buffer).substr(0, buffer.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!presents_token(line, door.token)) {
    send_response(fd, refusal(404), false, false);
    return false;
  }
  bool full = false;
  if (!prove(fd, &full)) {
    if (full) send_response(fd, refusal(503), false, false);
    return false;
  }

  auto deadline = accepted + limits.head_timeout;
  for (;;) {
    // 2. Wait for a whole request head, within the time and size limits.
    std::size_t end = std::string::npos;
    auto head_end = [&end](const std::string& b) {
      end = find_head_end(b);
      return end != std::string::npos;
    };
    if (!receive_until(fd, buffer, deadline, limits.max_head_bytes, head_end, &too_long)) {
      if (too_long) send_response(fd, refusal(431), false, false);
      return true;
    }
    if (end > limits.max_head_bytes + 4) {
      send_response(fd, refusal(431), false, false);
      return true;
    }
    auto head = parse_request_head(std::string_view(buffer).substr(0, end - 4));
    buffer.erase(0, end);
    if (!head) {
      send_response(fd, refusal(400), false, false);
      return true;
    }

    // 3. Check it at the door; refusals end the connection.
    auto admitted = admit_relay_request(*head, door);
    if (auto* refused = std::get_if<Response>(&admitted)) {
      send_response(fd, *refused, false, false);
      return true;
    }

    // 4. Answer it as the "asset" scheme would.
    const auto& request = std::get<Request>(admitted);
    const bool keep_alive = !wants_close(*head);
    // NOTE: one range is answered whole (streamed in chunks), not cut to the largest range:
    //       the media player cannot seek past an answer that ends early.
    Response response = respond_media_request(request, scope, {.cap_single_range = false});
    if (!send_response(fd, response, request.method == "HEAD", keep_alive) || !keep_alive)
      return true;
    deadline = Clock::now() + limits.head_timeout;
  }
}

void MediaRelay::Shared::accept_loop(const std::shared_ptr<Shared>& self) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the open connections a moment to finish.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    {
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        continue;
      }
      // A newcomer never waits: room is made by cutting the connection that has waited longest
      // without showing the token. Its own thread sees the end and closes it.
      if (unproven.size() >= limits.max_unproven) {
        ::shutdown(unproven.front(), SHUT_RDWR);
        unproven.pop_front();
      }
      clients.insert(fd);
      unproven.push_back(fd);
    }
    auto done = [self, fd](bool was_proven) {
      self->forget(fd, was_proven);
      ::close(fd);
      self->idle.notify_all();
    };
    try {
      std::thread([self, fd, done] {
        bool was_proven = false;
        try {
          was_proven = self->serve(fd);
        } catch (const std::exception&) {
          // Out of memory for one connection: it ends, the relay goes on.
        }
        done(was_proven);
      }).detach();
    } catch (const std::system_error&) {
      done(false);
    }
  }
}

MediaRelay::MediaRelay(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Result<std::unique_ptr<MediaRelay>> MediaRelay::start(const LocalMediaScope* scope,
                                                      RelayLimits limits) {
  auto shared = std::make_shared<Shared>();
  shared->scope = scope;
  shared->limits = limits;
  auto token = random_hex(kTokenBytes);
  if (!token) return fail("no random source for the relay token");
  shared->door.token = std::move(*token);

  // 1. A listening socket on the loopback address only, on a port the system picks.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("relay socket: " + std::generic_category().message(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(fd, 64) < 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    const int error = errno;
    ::close(fd);
    return fail("relay socket: " + std::generic_category().message(error));
  }
  shared->listen_fd = fd;
  shared->port = ntohs(address.sin_port);
  shared->door.host = "127.0.0.1:" + std::to_string(shared->port);
  if (int error = shared->wake.open()) {
    ::close(fd);
    return fail("relay wake-up: " + std::generic_category().message(error));
  }

  // 2. Accept on a thread of its own; each connection gets its own thread.
  try {
    shared->acceptor = std::thread([shared] { shared->accept_loop(shared); });
  } catch (const std::system_error& error) {
    ::close(fd);
    return fail(std::string("relay thread: ") + error.what());
  }
  return std::unique_ptr<MediaRelay>(new MediaRelay(std::move(shared)));
}

MediaRelay::~MediaRelay() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.wake.raise();
  if (s.acceptor.joinable()) s.acceptor.join();
  ::close(s.listen_fd);
  // Cut every connection still open, and wait until their threads let go of the scope.
  std::unique_lock lock(s.mutex);
  for (int fd : s.clients) ::shutdown(fd, SHUT_RDWR);
  s.idle.wait(lock, [&] { return s.clients.empty(); });
}

std::uint16_t MediaRelay::port() const { return shared_->port; }
const std::string& MediaRelay::token() const { return shared_->door.token; }
std::string MediaRelay::base_url() const {
  return "http://" + shared_->door.host + "/" + shared_->door.token + "/";
}
std::size_t MediaRelay::open_connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->clients.size();
}
std::size_t MediaRelay::proven_connections() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->proven;
}

}  // namespace quorvex
