/*
 * Looks up headers and handles bodies for the plain request and response. Both header() methods
 * use one linear search, so they agree on which duplicate wins. A body is a list of pieces that
 * own bytes, share them or point into an open file: body_size() adds up their declared lengths
 * without reading, while read_body() copies the content out.
 */
#include "support/http.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/fd_io.h"

namespace quorvex {

// The view points into the matching Header's value, so it is valid only while that header stays in
// place and unchanged.
std::optional<std::string_view> find_header(const std::vector<Header>& headers,
                                            std::string_view name) {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  return find_header(headers, name);
}

OpenFile::~OpenFile() {
  // A negative descriptor stands for no file and is skipped. Copying is deleted, so two objects
  // cannot close the same descriptor.
  if (fd_ >= 0) ::close(fd_);
}

void Response::add_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

void Response::set_body(Bytes bytes) {
  body.clear();
  body.emplace_back(std::move(bytes));
}

void Response::set_body(std::string_view text) { set_body(Bytes(text.begin(), text.end())); }

std::uint64_t Response::body_size() const {
  std::uint64_t total = 0;
  for (const auto& piece : body) {
    if (auto* bytes = std::get_if<Bytes>(&piece))
      total += bytes->size();
    else if (auto* shared = std::get_if<SharedBytes>(&piece))
      total += shared->length;
    else
      total += std::get<FileRegion>(piece).length;
  }
  return total;
}

Bytes Response::read_body() const {
  Bytes out;
  for (const auto& piece : body) {
    if (auto* bytes = std::get_if<Bytes>(&piece)) {
      out.insert(out.end(), bytes->begin(), bytes->end());
      continue;
    }
    if (auto* shared = std::get_if<SharedBytes>(&piece)) {
      out.insert(out.end(), shared->view().begin(), shared->view().end());
      continue;
    }
    const auto& region = std::get<FileRegion>(piece);
    std::size_t start = out.size();
    // Grow before taking out.data(), because resizing may move the buffer. The second resize drops
    // what was not read: a region of 10 that yields 6 bytes adds 6, and the next piece follows
    // directly.
    out.resize(start + region.length);
    // A file that shrank or fails gives what it had.
    const ReadCount got =
        read_fully(region.file->fd(), out.data() + start, region.length, region.offset);
    out.resize(start + got.bytes);
  }
  return out;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace quorvex
