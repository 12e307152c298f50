#include "media/media_relay.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include "support/percent.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Waits for a condition that another thread makes true, checking every few milliseconds. The
// bound is only there to end a failing test: a busy machine may take long to get there.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string patterned(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  return out;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the peer sends until it closes the connection. `closed` tells an end of stream
// (or a reset) from 5 s of silence, the socket's receive timeout.
struct Ending {
  std::string data;
  bool closed = false;
};
Ending read_to_close(int fd) {
  Ending out;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      out.data.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // Only the receive timeout means "still open"; an end of stream or an error is a close.
    out.closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    return out;
  }
}

// True when the peer ended the connection without sending a byte.
bool cut_unanswered(int fd) {
  const Ending ending = read_to_close(fd);
  return ending.closed && ending.data.empty();
}

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
  bool closed = false;  // the connection ended before a whole answer arrived
  std::string header(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    auto at = head.find(key);
    if (at == std::string::npos) return "<none>";
    at += key.size();
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

// Reads one answer; `head_only` when it answers HEAD and so has no body.
Answer read_answer(int fd, bool head_only = false) {
  Answer answer;
  std::string data;
  char chunk[65536];
  auto fill = [&] {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  while (data.find("\r\n\r\n") == std::string::npos)
    if (!fill()) {
      answer.closed = true;
      answer.head = data;
      return answer;
    }
  const auto end = data.find("\r\n\r\n") + 4;
  answer.head = data.substr(0, end);
  answer.status = std::stoi(answer.head.substr(9, 3));
  std::size_t length = head_only ? 0 : std::stoull(answer.header("Content-Length"));
  while (data.size() - end < length)
    if (!fill()) {
      answer.closed = true;
      break;
    }
  answer.body = data.substr(end, length);
  return answer;
}

class RelayTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/relay-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "served");
    file_ = root_ / "served" / "clip one.mp4";
    content_ = patterned(3'000'000);
    std::ofstream(file_, std::ios::binary) << content_;
    std::ofstream(root_ / "secret.txt") << "not for the page";
    scope_ = std::make_unique<LocalMediaScope>(
        std::vector<std::string>{(root_ / "served").string() + "/**"}, std::vector<std::string>{});
    limits_.max_connections = 8;
    limits_.max_unproven = 4;
    limits_.head_timeout = 400ms;
  }
  void TearDown() override {
    relay_.reset();
    fs::remove_all(root_);
  }

  MediaRelay& relay() {
    if (!relay_) {
      auto started = MediaRelay::start(scope_.get(), limits_);
      EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
      relay_ = std::move(started.value());
    }
    return *relay_;
  }
  std::string host() { return "127.0.0.1:" + std::to_string(relay().port()); }
  std::string target(const fs::path& path) {
    return "/" + relay().token() + "/" + percent_encode_component(path.string());
  }
  std::string get_text(const std::string& target, const std::string& extra = "",
                       const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }
  Answer exchange(const std::string& request, bool head_only = false) {
    const int fd = connect_to(relay().port());
    send_text(fd, request);
    Answer answer = read_answer(fd, head_only);
    ::close(fd);
    return answer;
  }

  fs::path root_;
  fs::path file_;
  std::string content_;
  std::unique_ptr<LocalMediaScope> scope_;
  RelayLimits limits_;
  std::unique_ptr<MediaRelay> relay_;
};

TEST_F(RelayTest, ServesTheSameAnswersAsTheAssetScheme) {
  EXPECT_EQ(relay().token().size(), 64u);
  EXPECT_EQ(relay().base_url(), "http://" + host() + "/" + relay().token() + "/");

  Answer whole = exchange(get_text(target(file_)));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header("Content-Length"), "3000000");
  EXPECT_TRUE(whole.body == content_);

  Answer range = exchange(get_text(target(file_), "Range: bytes=-500\r\n"));
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.header("content-range"), "bytes 2999500-2999999/3000000");
  EXPECT_TRUE(range.body == content_.substr(2'999'500));

  // One range runs to its end, for the media player; several are still cut to the limit.
  Answer rest = exchange(get_text(target(file_), "Range: bytes=1000-\r\n"));
  EXPECT_EQ(rest.header("content-range"), "bytes 1000-2999999/3000000");
  EXPECT_TRUE(rest.body == content_.substr(1000));
  Answer capped = exchange(get_text(target(file_), "Range: bytes=0-0,1000-\r\n"));
  EXPECT_THAT(capped.body, testing::HasSubstr("content-range: bytes 1000-1024999/3000000\r\n"));

  Answer parts = exchange(get_text(target(file_), "Range: bytes=0-0,10-19\r\n"));
  EXPECT_EQ(parts.status, 206);
  EXPECT_THAT(parts.header("Content-Type"), testing::StartsWith("multipart/byteranges; boundary="));
  EXPECT_THAT(parts.body, testing::EndsWith("--\r\n"));

  Answer unsatisfiable = exchange(get_text(target(file_), "Range: bytes=3000000-\r\n"));
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.header("content-range"), "bytes */3000000");

  // HEAD: the length of the whole file, and no body on the wire.
  const int fd = connect_to(relay().port());
  send_text(fd, get_text(target(file_), "Connection: close\r\n", "HEAD"));
  const std::string raw = read_to_close(fd).data;
  ::close(fd);
  EXPECT_THAT(raw, testing::HasSubstr("\r\nContent-Length: 3000000\r\n"));
  EXPECT_THAT(raw, testing::EndsWith("\r\n\r\n"));

  // The page's own origin may ask; the scope still decides.
  EXPECT_EQ(exchange(get_text(target(file_), "Origin: quorvex://localhost\r\n")).status, 200);
  EXPECT_EQ(exchange(get_text(target(root_ / "secret.txt"))).status, 403);
  EXPECT_EQ(exchange(get_text(target(root_ / "served" / "missing.mp4"))).status, 404);
}

TEST_F(RelayTest, KeepsAConnectionForSeveralRequests) {
  const int fd = connect_to(relay().port());
  send_text(fd, get_text(target(file_), "Range: bytes=0-9\r\n"));
  Answer first = read_answer(fd);
  send_text(fd, get_text(target(file_), "Range: bytes=10-19\r\n"));
  Answer second = read_answer(fd);
  ::close(fd);
  EXPECT_EQ(first.body, content_.substr(0, 10));
  EXPECT_EQ(second.body, content_.substr(10, 10));
  EXPECT_EQ(first.header("Connection"), "keep-alive");
}

struct RefusalCase {
  std::string name;
  // The request; {T} stands for the target with the right token, {H} for the right Host.
  std::string request;
  int status;
};

std::string fill(std::string text, const std::string& target, const std::string& host) {
  for (auto at = text.find("{T}"); at != std::string::npos; at = text.find("{T}"))
    text.replace(at, 3, target);
  for (auto at = text.find("{H}"); at != std::string::npos; at = text.find("{H}"))
    text.replace(at, 3, host);
  return text;
}

TEST_F(RelayTest, EndsTheConnectionWhenThePeerAsksOrSpeaksHttp10) {
  struct Case {
    std::string name;
    std::string request;
    bool kept;
  } cases[] = {
      {"plain 1.1", "GET {T} HTTP/1.1\r\nHost: {H}\r\nRange: bytes=0-3\r\n\r\n", true},
      {"close", "GET {T} HTTP/1.1\r\nHost: {H}\r\nConnection: close\r\nRange: bytes=0-3\r\n\r\n",
       false},
      {"close among options",
       "GET {T} HTTP/1.1\r\nHost: {H}\r\nConnection: TE, Close\r\nRange: bytes=0-3\r\n\r\n", false},
      {"http 1.0", "GET {T} HTTP/1.0\r\nHost: {H}\r\nRange: bytes=0-3\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_to(relay().port());
    const std::string request = fill(c.request, target(file_), host());
    send_text(fd, request);
    Answer answer = read_answer(fd);
    EXPECT_EQ(answer.body, content_.substr(0, 4));
    EXPECT_EQ(answer.header("Connection"), c.kept ? "keep-alive" : "close");
    if (!c.kept) {
      EXPECT_TRUE(cut_unanswered(fd)) << "the relay must close after its answer";
    } else {
      // Still open: a second request on it is answered.
      send_text(fd, request);
      EXPECT_EQ(read_answer(fd).body, content_.substr(0, 4));
    }
    ::close(fd);
  }
}

TEST_F(RelayTest, AnswersPipelinedRequestsInOrder) {
  const int fd = connect_to(relay().port());
  // Three requests in one write; the last one asks to close.
  send_text(fd, get_text(target(file_), "Range: bytes=0-9\r\n") +
                    get_text(target(file_), "Range: bytes=100-109\r\n", "HEAD") +
                    get_text(target(file_), "Range: bytes=20-29\r\nConnection: close\r\n"));
  // The answers may arrive in one piece: take all until the close, then split them.
  const Ending all = read_to_close(fd);
  ::close(fd);
  EXPECT_TRUE(all.closed);
  std::string_view rest = all.data;
  auto next = [&rest](bool head_only) {
    Answer answer;
    const auto end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) return answer;
    answer.head = std::string(rest.substr(0, end + 4));
    answer.status = std::stoi(answer.head.substr(9, 3));
    const std::size_t length = head_only ? 0 : std::stoull(answer.header("Content-Length"));
    answer.body = std::string(rest.substr(end + 4, length));
    rest.remove_prefix(std::min(rest.size(), end + 4 + length));
    return answer;
  };
  const Answer first = next(false);
  const Answer second = next(/*head_only=*/true);
  const Answer third = next(false);
  EXPECT_EQ(first.body, content_.substr(0, 10));
  EXPECT_EQ(second.status, 206);
  EXPECT_EQ(second.header("content-range"), "bytes 100-109/3000000") << second.head;
  EXPECT_EQ(third.body, content_.substr(20, 10));
  EXPECT_EQ(third.header("Connection"), "close");
  EXPECT_TRUE(rest.empty()) << "nothing after the third answer";
}

TEST_F(RelayTest, RefusesWhatIsNotAPlainRequestFromTheWebView) {
  const std::string good_target = target(file_);
  std::string wrong_token = good_target;
  wrong_token[5] = wrong_token[5] == 'a' ? 'b' : 'a';
  const std::string no_token = "/" + percent_encode_component(file_.string());
  const RefusalCase cases[] = {
      {"no token", "GET " + no_token + " HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"a wrong token", "GET " + wrong_token + " HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"the token alone", "GET /" + relay().token() + " HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"a token prefix",
       "GET /" + relay().token().substr(0, 10) + "/x HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"the root", "GET / HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"an absolute target", "GET http://{H}{T} HTTP/1.1\r\nHost: {H}\r\n\r\n", 404},
      {"a name for the address", "GET {T} HTTP/1.1\r\nHost: localhost:1\r\n\r\n", 400},
      {"another port", "GET {T} HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 400},
      {"a rebound name", "GET {T} HTTP/1.1\r\nHost: attacker.example\r\n\r\n", 400},
      {"no Host", "GET {T} HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET {T} HTTP/1.1\r\nHost: {H}\r\nHost: {H}\r\n\r\n", 400},
      {"a foreign Origin", "GET {T} HTTP/1.1\r\nHost: {H}\r\nOrigin: http://evil.example\r\n\r\n",
       403},
      {"an opaque Origin", "GET {T} HTTP/1.1\r\nHost: {H}\r\nOrigin: null\r\n\r\n", 403},
      {"a second Origin",
       "GET {T} HTTP/1.1\r\nHost: {H}\r\nOrigin: quorvex://localhost\r\nOrigin: http://x\r\n\r\n",
       403},
      {"POST", "POST {T} HTTP/1.1\r\nHost: {H}\r\nContent-Length: 0\r\n\r\n", 405},
      {"PUT", "PUT {T} HTTP/1.1\r\nHost: {H}\r\n\r\n", 405},
      {"OPTIONS", "OPTIONS {T} HTTP/1.1\r\nHost: {H}\r\n\r\n", 405},
      {"lower-case get", "get {T} HTTP/1.1\r\nHost: {H}\r\n\r\n", 405},
      {"a GET with a body", "GET {T} HTTP/1.1\r\nHost: {H}\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"a chunked GET",
       "GET {T} HTTP/1.1\r\nHost: {H}\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"bare line feeds", "GET {T} HTTP/1.1\nHost: {H}\r\n\r\n", 400},
      {"a folded header", "GET {T} HTTP/1.1\r\nHost: {H}\r\n X: y\r\n\r\n", 400},
      {"another version", "GET {T} HTTP/2.0\r\nHost: {H}\r\n\r\n", 400},
      {"a NUL in a value", "GET {T} HTTP/1.1\r\nHost: {H}\r\nX: a\0b\r\n\r\n"s, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_to(relay().port());
    send_text(fd, fill(c.request, good_target, host()));
    const std::string raw = read_to_close(fd).data;
    ::close(fd);
    ASSERT_GE(raw.size(), 12u);
    EXPECT_EQ(raw.substr(9, 3), std::to_string(c.status));
    // Nothing served: no file byte follows the refusal, and the connection is closed.
    EXPECT_THAT(raw, testing::EndsWith("Content-Length: 0\r\nConnection: close\r\n\r\n"));
  }
  // The relay still serves afterwards.
  EXPECT_EQ(exchange(get_text(good_target)).status, 200);
}

TEST_F(RelayTest, CutsOffHeadsThatNeverEndOrGrowTooLong) {
  // A head that stops coming: the connection is closed without an answer once time is up.
  const int silent = connect_to(relay().port());
  send_text(silent, "GET " + target(file_) + " HTTP/1.1\r\nHost: " + host() + "\r\n");
  EXPECT_TRUE(cut_unanswered(silent));
  ::close(silent);
  EXPECT_TRUE(eventually([&] { return relay().open_connections() == 0; }));

  // One byte at a time still ends at the same limit.
  const int dripping = connect_to(relay().port());
  // 40 bytes 50 ms apart would outlast the 400 ms limit five times over.
  bool cut = false;
  for (int i = 0; i < 40 && !cut; ++i) {
    cut = ::send(dripping, "X", 1, MSG_NOSIGNAL) <= 0;
    pollfd p{dripping, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) cut = cut_unanswered(dripping);
  }
  EXPECT_TRUE(cut);
  ::close(dripping);

  // A head longer than the limit is refused.
  Answer big = exchange(get_text(target(file_), "X-Fill: " + std::string(20'000, 'a') + "\r\n"));
  EXPECT_EQ(big.status, 431);
  EXPECT_EQ(exchange(get_text(target(file_))).status, 200);
}

TEST_F(RelayTest, BoundsConnectionsAndRecoversFromAFlood) {
  // Long enough that no connection of the flood ends by its time within the test: whichever
  // closes was pushed out by a newer one.
  limits_.request_line_timeout = 60s;
  limits_.head_timeout = 60s;
  const std::size_t kept = limits_.max_unproven;
  std::vector<int> flood;
  for (int i = 0; i < 200; ++i) flood.push_back(connect_to(relay().port()));
  // None shows the token: each newcomer pushes out the one that has waited longest, so all but
  // the newest few are closed unanswered, as soon as the relay has taken in the newer ones.
  const std::span<const int> pushed_out(flood.data(), flood.size() - kept);
  EXPECT_TRUE(eventually([&] {
    return std::ranges::all_of(pushed_out, [](int fd) {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, 0) > 0;
    });
  }));
  const auto cut = static_cast<std::size_t>(std::ranges::count_if(pushed_out, cut_unanswered));
  EXPECT_EQ(cut, flood.size() - kept);
  // Every one has been taken in by now (the last push-out needed the last newcomer): the newest
  // stay open, and they are all the relay holds.
  for (std::size_t i = flood.size() - kept; i < flood.size(); ++i) {
    pollfd p{flood[i], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "connection " << i;
  }
  EXPECT_TRUE(eventually([&] { return relay().open_connections() == kept; }));
  EXPECT_EQ(relay().proven_connections(), 0u);
  for (int fd : flood) ::close(fd);

  // Once the flood is gone, the relay answers again.
  EXPECT_TRUE(eventually([&] { return relay().open_connections() == 0; }));
  EXPECT_EQ(exchange(get_text(target(file_), "Range: bytes=0-3\r\n")).body, content_.substr(0, 4));
}

TEST_F(RelayTest, IdleConnectionsWithoutTheTokenCannotStarveTheWebView) {
  // A local process that holds many connections, one byte each, for as long as it likes.
  limits_.request_line_timeout = 5s;
  limits_.head_timeout = 10s;
  relay();
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(connect_to(relay().port()));
    send_text(idle.back(), "G");
  }
  // The web view still gets every answer it asks for, on fresh connections, meanwhile. (Each
  // answered connection lets go of its slot a moment after the answer: wait for that, so that
  // only the idle ones could be in the way.)
  auto slots_free = [&] { return eventually([&] { return relay().proven_connections() == 0; }); };
  for (int i = 0; i < 3 * static_cast<int>(limits_.max_connections); ++i) {
    Answer answer = exchange(get_text(target(file_), "Range: bytes=0-3\r\nConnection: close\r\n"));
    ASSERT_EQ(answer.status, 206) << "request " << i << ": " << answer.head;
    EXPECT_EQ(answer.body, content_.substr(0, 4));
    ASSERT_TRUE(slots_free());
  }
  // Kept-alive connections of the web view hold the slots; the idle ones never held one.
  std::vector<int> kept;
  for (std::size_t i = 0; i < limits_.max_connections; ++i) {
    kept.push_back(connect_to(relay().port()));
    send_text(kept.back(), get_text(target(file_), "Range: bytes=0-1\r\n"));
    EXPECT_EQ(read_answer(kept.back()).status, 206);
  }
  EXPECT_EQ(relay().proven_connections(), limits_.max_connections);
  // One more that shows the token finds no slot and is told so; the idle flood is no reason.
  EXPECT_EQ(exchange(get_text(target(file_))).status, 503);
  for (int fd : kept) ::close(fd);
  for (int fd : idle) ::close(fd);
}

TEST_F(RelayTest, ARequestLineMustComeSoonAndCarryTheToken) {
  limits_.request_line_timeout = 300ms;
  limits_.head_timeout = 20s;
  relay();
  // Silent after a few bytes: cut once the request-line time is up, long before the head time.
  const int slow = connect_to(relay().port());
  send_text(slow, "GET /");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(cut_unanswered(slow));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ::close(slow);
  // A wrong token is refused as soon as its line is complete, without waiting for the head.
  const int wrong = connect_to(relay().port());
  send_text(wrong, "GET /" + std::string(64, '0') + "/x HTTP/1.1\r\n");
  EXPECT_EQ(read_answer(wrong).status, 404);
  ::close(wrong);
  // The right token then has the whole head time for the rest of its head.
  const int proven = connect_to(relay().port());
  send_text(proven, "GET " + target(file_) + " HTTP/1.1\r\n");
  std::this_thread::sleep_for(600ms);
  send_text(proven, "Host: " + host() + "\r\nRange: bytes=0-3\r\n\r\n");
  EXPECT_EQ(read_answer(proven).body, content_.substr(0, 4));
  ::close(proven);
}

TEST(RelayRequestLine, ShowsTheTokenOnlyAsTheTargetsFirstSegment) {
  const std::string token(64, 'b');
  struct Case {
    std::string line;
    bool shows;
  } cases[] = {
      {"GET /" + token + "/%2Ftmp%2Fa.mp4 HTTP/1.1", true},
      {"HEAD /" + token + "/ HTTP/1.1", true},
      {"GET /" + token + " HTTP/1.1", false},
      {"GET /" + token.substr(1) + "c/x HTTP/1.1", false},
      {"GET //" + token + "/x HTTP/1.1", false},
      {"GET x/" + token + "/x HTTP/1.1", false},
      {"/" + token + "/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(presents_token(c.line, token), c.shows) << c.line;
}

TEST_F(RelayTest, StoppingCutsOpenConnections) {
  // Long enough that only stopping can end the connection within the test.
  limits_.request_line_timeout = 60s;
  limits_.head_timeout = 60s;
  const int idle = connect_to(relay().port());
  send_text(idle, "GET ");
  EXPECT_TRUE(eventually([&] { return relay().open_connections() == 1; }));
  // Returns although the peer is still well within its time, and the peer sees the end at once.
  const auto start = std::chrono::steady_clock::now();
  relay_.reset();
  EXPECT_TRUE(cut_unanswered(idle));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ::close(idle);
}

}  // namespace
}  // namespace quorvex
