#pragma once
// The loopback relay: local-media URLs over plain HTTP on 127.0.0.1, for the web view's media
// player, which cannot load a custom scheme. Every answer comes from the same handler as the
// "asset" scheme; the relay only adds the locks on the door:
//  - bound to 127.0.0.1 on a port the system picks;
//  - every URL carries a fresh 256-bit random token, known only to the web view;
//  - "Host" must name the bound address, and an "Origin", when sent, must be the page origin;
//  - GET and HEAD only, without a body;
//  - a bounded number of connections, and a time limit for each request head; a connection holds
//    one of the slots only once its request line has shown the token, so that no local process
//    can starve the web view of connections without knowing it.
// Nothing is logged.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "files/scopes.h"
#include "support/http.h"
#include "support/http_head.h"
#include "support/result.h"

namespace quorvex {

struct RelayLimits {
  // Connections that showed the token, served at once; one more is refused (503).
  std::size_t max_connections = 32;
  // Connections that have not shown the token yet. When this many wait and another arrives,
  // the one that has waited longest is closed to make room.
  std::size_t max_unproven = 16;
  // From accepting a connection until its request line (which carries the token) is complete.
  std::chrono::milliseconds request_line_timeout{1'500};
  // From the moment the relay waits for a request (a new connection, or the next request on a
  // kept-alive one) until its head is complete.
  std::chrono::milliseconds head_timeout{10'000};
  std::size_t max_head_bytes = 16 * 1024;
  // A peer that stops reading an answer for this long is cut off.
  std::chrono::milliseconds send_timeout{30'000};
};

// What the relay checks before handing a request to the media handler.
struct RelayDoor {
  std::string token;  // 64 lower-case hex digits
  std::string host;   // "127.0.0.1:PORT"
};

// Whether a request line ("GET /TOKEN/... HTTP/1.1", without its line end) is addressed to the
// relay with its token. Compared in time independent of where a wrong token differs.
bool presents_token(std::string_view request_line, std::string_view token);

// Either the request for the media handler, or the refusal to send instead.
std::variant<Request, Response> admit_relay_request(const RequestHead& head, const RelayDoor& door);

class MediaRelay {
 public:
  // Binds, draws the token and starts accepting. A null scope serves nothing.
  static Result<std::unique_ptr<MediaRelay>> start(const LocalMediaScope* scope,
                                                   RelayLimits limits = {});
  // Stops accepting, cuts every open connection and waits for their threads.
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:PORT/TOKEN/": a local-media URL's encoded path appended to it is the
  // relay's URL for the same file.
  std::string base_url() const;
  // Connections open right now, and among them those that showed the token.
  std::size_t open_connections() const;
  std::size_t proven_connections() const;

  struct Shared;

 private:
  explicit MediaRelay(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvex
