#include "support/http_head.h"

namespace quorvex {

namespace {

// The characters of a method or a header name ("token" in HTTP).
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_token_char(c)) return false;
  return true;
}

// A request target: visible ASCII only, no spaces.
bool is_target(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

// A field value: no control bytes but tabs; bytes above 0x7F pass through untouched.
bool is_field_value(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  return find_header(headers, name);
}

std::size_t RequestHead::count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : headers)
    if (iequals(h.name, name)) ++n;
  return n;
}

std::size_t find_head_end(std::string_view buffer) {
  const auto at = buffer.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string_view::npos : at + 4;
}

Result<RequestHead> parse_request_head(std::string_view head) {
  // 1. Split into lines at CR LF; a CR or LF anywhere else is malformed.
  std::vector<std::string_view> lines;
  for (;;) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos) return fail("stray line break");
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 2);
  }
  if (lines.size() - 1 > kMaxHeaderFields) return fail("too many header fields");

  // 2. The request line: method SP target SP version, single spaces.
  RequestHead out;
  const std::string_view request_line = lines.front();
  const auto sp1 = request_line.find(' ');
  if (sp1 == std::string_view::npos) return fail("malformed request line");
  const auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return fail("malformed request line");
  const std::string_view method = request_line.substr(0, sp1);
  const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = request_line.substr(sp2 + 1);
  if (!is_token(method) || !is_target(target)) return fail("malformed request line");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail("unsupported version");
  out.method = method;
  out.target = target;
  out.version = version;

  // 3. Fields: name ":" value, the value trimmed of spaces and tabs. A line that starts with
  //    white space would continue the previous one (folding), which is not accepted.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return fail("malformed header field");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return fail("malformed header field");
    out.headers.push_back({std::string(name), std::string(value)});
  }
  return out;
}

}  // namespace quorvex
