#include "support/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

using namespace std::string_literals;

TEST(ParseRequestHead, ReadsTheRequestLineAndFields) {
  auto head = parse_request_head(
      "GET /tok/%2Fa%20b.mp4?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nRange:  bytes=0-\t\r\n"
      "Accept-Encoding: identity;q=1, *;q=0\r\nX-Empty:\r\nX-Latin: caf\xE9");
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->target, "/tok/%2Fa%20b.mp4?x=1");
  EXPECT_EQ(head->version, "HTTP/1.1");
  ASSERT_EQ(head->headers.size(), 5u);
  EXPECT_EQ(head->header("host"), "127.0.0.1:5000");
  EXPECT_EQ(head->header("RANGE"), "bytes=0-");  // blanks around the value trimmed
  EXPECT_EQ(head->header("X-Empty"), "");
  EXPECT_EQ(head->header("X-Latin"), "caf\xE9");  // bytes above 0x7F pass through
  EXPECT_EQ(head->count("Host"), 1u);
  EXPECT_FALSE(head->header("Origin").has_value());

  auto old = parse_request_head("HEAD / HTTP/1.0");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->version, "HTTP/1.0");
  EXPECT_TRUE(old->headers.empty());
}

TEST(ParseRequestHead, RefusesMalformedAndHostileHeads) {
  std::string many = "GET / HTTP/1.1";
  for (std::size_t i = 0; i <= kMaxHeaderFields; ++i) many += "\r\nX-" + std::to_string(i) + ": 1";
  const std::string cases[] = {
      "",
      "GET",
      "GET /",
      "GET / HTTP/1.1 extra",
      "GET  / HTTP/1.1",  // two spaces
      "GET / HTTP/1.1 ",  // trailing space in the version
      " GET / HTTP/1.1",  // leading space: no method
      "GET / HTTP/2",
      "GET / http/1.1",
      "GET / HTTP/1.1\r\n",  // an empty field line
      "G(T / HTTP/1.1",      // not a token
      "GET /a\x7F"
      " HTTP/1.1",                             // control byte in the target
      "GET /\xC3\xA9 HTTP/1.1",                // non-ASCII target
      "GET / HTTP/1.1\nHost: x",               // bare LF
      "GET / HTTP/1.1\rHost: x",               // bare CR
      "GET / HTTP/1.1\r\nHost: x\ry",          // bare CR inside a value
      "GET / HTTP/1.1\r\nHost x",              // no colon
      "GET / HTTP/1.1\r\n: x",                 // no name
      "GET / HTTP/1.1\r\nHost : x",            // space before the colon
      "GET / HTTP/1.1\r\nHost: x\r\n folded",  // folding
      "GET / HTTP/1.1\r\nX: a\x01"
      "b",                           // control byte in a value
      "GET / HTTP/1.1\r\nX: a\0b"s,  // NUL in a value
      "GET\0 / HTTP/1.1"s,
      many,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_FALSE(parse_request_head(c).ok());
  }
}

TEST(FindHeadEnd, FindsTheEmptyLine) {
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n\r\nrest"), 27u);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: x\r\n"), std::string::npos);
  EXPECT_EQ(find_head_end("GET / HTTP/1.1\n\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
