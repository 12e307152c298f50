#pragma once
// HTTP byte ranges: the "Range" header parser and the layout of a multipart/byteranges body.
// Both are pure functions of their inputs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

// An inclusive stretch of a file: bytes first..last.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

// The ranges a "Range" value asks for in a file of `size` bytes, in header order, each within
// the file. Items that lie wholly past the end are dropped, so the list may be empty; nullopt
// means the value is malformed.
std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view value, std::uint64_t size);

// Lowers every range's last byte so that no range is longer than `max_length` bytes.
void cap_byte_ranges(std::vector<ByteRange>& ranges, std::uint64_t max_length);

// A multipart/byteranges body as a sequence of framing texts and file ranges, to be
// concatenated in order.
using MultipartSegment = std::variant<std::string, ByteRange>;
std::vector<MultipartSegment> layout_multipart_byteranges(std::span<const ByteRange> ranges,
                                                          std::uint64_t size, std::string_view type,
                                                          std::string_view boundary);

// A boundary written from random bytes: each byte in lower-case hexadecimal without leading
// zeros, concatenated.
std::string format_boundary(std::span<const std::uint8_t> random_bytes);

}  // namespace quorvex
