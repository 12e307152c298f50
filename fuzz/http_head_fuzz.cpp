// The relay's request-head parser and door: whatever arrives, a parsed head holds only clean
// fields (no line breaks or control bytes), writes back to a head that parses the same, and the
// door admits only GET or HEAD for the right token and Host, as a local-media URL; the early
// token check of a request line agrees with the door.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "media/media_relay.h"
#include "support/http_head.h"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

bool clean(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string token(64, 'a');
  // The first line alone decides whether a connection holds a slot: only a target that begins
  // with the token between slashes does.
  const std::string_view line = input.substr(0, input.find('\n'));
  if (quorvex::presents_token(line, token)) {
    const std::string_view target = line.substr(line.find(' ') + 1);
    expect(target.starts_with("/" + token + "/"));
  }
  auto head = quorvex::parse_request_head(input);
  if (!head) return 0;
  expect(!head->method.empty() && clean(head->method) &&
         head->method.find(' ') == std::string::npos);
  expect(!head->target.empty() && clean(head->target) &&
         head->target.find(' ') == std::string::npos);
  expect(head->version == "HTTP/1.1" || head->version == "HTTP/1.0");
  expect(head->headers.size() <= quorvex::kMaxHeaderFields);
  std::string again = head->method + " " + head->target + " " + head->version;
  for (const auto& h : head->headers) {
    expect(!h.name.empty() && clean(h.name) && clean(h.value));
    expect(h.value.empty() || (h.value.front() != ' ' && h.value.back() != ' '));
    again += "\r\n" + h.name + ": " + h.value;
  }
  auto reparsed = quorvex::parse_request_head(again);
  expect(reparsed.ok() && reparsed->target == head->target &&
         reparsed->headers.size() == head->headers.size());

  const quorvex::RelayDoor door{token, "127.0.0.1:4000"};
  auto admitted = quorvex::admit_relay_request(*head, door);
  if (auto* request = std::get_if<quorvex::Request>(&admitted)) {
    // What the door admits passed the early check of its request line too.
    expect(quorvex::presents_token(head->method + " " + head->target + " " + head->version, token));
    expect(head->method == "GET" || head->method == "HEAD");
    expect(head->target.starts_with("/" + door.token + "/"));
    expect(head->header("Host") == door.host && head->count("Host") == 1);
    expect(request->url.starts_with("asset://localhost/"));
  }
  return 0;
}
