#pragma once
// The head of an HTTP/1.x request, as the loopback relay reads it from a socket: the request
// line and the header fields, strictly formed. Anything else is refused, not repaired.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http.h"
#include "support/result.h"

namespace quorvex {

struct RequestHead {
  std::string method;
  std::string target;
  // "HTTP/1.1" or "HTTP/1.0".
  std::string version;
  std::vector<Header> headers;

  // The first field of that name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

inline constexpr std::size_t kMaxHeaderFields = 100;

// Parses a request head: everything before the empty line that ends it (that line excluded).
// Lines end with CR LF; a bare CR or LF, a folded line, a control byte, a field without a name
// or a colon, or more than kMaxHeaderFields fields make it malformed.
Result<RequestHead> parse_request_head(std::string_view head);

// Where the head that starts `buffer` ends: the index just past its empty line, or npos.
std::size_t find_head_end(std::string_view buffer);

}  // namespace quorvex
