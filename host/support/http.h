#pragma once
// The plain request and response that every scheme handler of the core takes and returns.
// The GTK adapters and the loopback relay translate to and from these.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/text.h"

namespace quorvex {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::string name;
  std::string value;
};

// The value of the first header of that name (case-insensitive), if any.
std::optional<std::string_view> find_header(const std::vector<Header>& headers,
                                            std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  Bytes body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

// An open file, closed when the last piece of a response that refers to it is gone.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A stretch of an open file that the adapter streams in bounded chunks.
struct FileRegion {
  std::shared_ptr<OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A stretch of bytes that outlive the answer and are shared rather than copied: a converted
// picture that a cache holds, say.
struct SharedBytes {
  std::shared_ptr<const Bytes> bytes;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::span<const std::uint8_t> view() const {
    return std::span(*bytes).subspan(static_cast<std::size_t>(offset),
                                     static_cast<std::size_t>(length));
  }
};

using BodyPiece = std::variant<Bytes, FileRegion, SharedBytes>;

struct Response {
  int status = 200;
  std::vector<Header> headers;
  // The body is the concatenation of its pieces.
  std::vector<BodyPiece> body;

  void add_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
  void set_body(Bytes bytes);
  void set_body(std::string_view text);
  std::uint64_t body_size() const;
  // Reads every piece into memory: for tests and small answers only.
  Bytes read_body() const;
};

// The reason phrase of a status code ("OK", "Partial Content", ...).
std::string_view reason_phrase(int status);

}  // namespace quorvex
