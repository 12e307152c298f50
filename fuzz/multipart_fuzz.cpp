// The multipart writer: for any ranges, type and random bytes, the body reads back (by a plain
// reader of the format) as exactly those ranges, in order, under the boundary made of the
// random bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/byte_ranges.h"

namespace {

std::uint64_t take_u64(const std::uint8_t*& data, std::size_t& size) {
  std::uint64_t v = 0;
  const std::size_t n = std::min<std::size_t>(8, size);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

void expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 40) return 0;
  // 1. The boundary from 30 bytes: lower-case hex, 30 to 60 characters.
  const std::string boundary = quorvex::format_boundary({data, 30});
  data += 30;
  size -= 30;
  expect(boundary.size() >= 30 && boundary.size() <= 60);
  for (char c : boundary) expect((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));

  // 2. A type (printable, no line breaks) and ranges within a file.
  const std::size_t type_length = std::min<std::size_t>(data[0] % 40, size - 1);
  std::string type;
  for (std::size_t i = 0; i < type_length; ++i)
    type += static_cast<char>(0x20 + data[1 + i] % 0x5F);
  data += 1 + type_length;
  size -= 1 + type_length;
  const std::uint64_t file_size = (take_u64(data, size) % 1'000'000'000) + 1;
  std::vector<quorvex::ByteRange> ranges;
  while (size >= 16 && ranges.size() < 64) {
    std::uint64_t a = take_u64(data, size) % file_size, b = take_u64(data, size) % file_size;
    ranges.push_back({std::min(a, b), std::max(a, b)});
  }
  if (ranges.empty()) return 0;

  // 3. Read it back: every part is CR LF "--" B CR LF, two header lines, an empty line, the
  //    range's bytes (here: the range itself); then CR LF "--" B "--" CR LF.
  const auto segments = quorvex::layout_multipart_byteranges(ranges, file_size, type, boundary);
  expect(segments.size() == ranges.size() * 2 + 1);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& head = std::get<std::string>(segments[2 * i]);
    const auto& r = ranges[i];
    expect(head == "\r\n--" + boundary + "\r\ncontent-type: " + type + "\r\ncontent-range: bytes " +
                       std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                       std::to_string(file_size) + "\r\n\r\n");
    expect(std::get<quorvex::ByteRange>(segments[2 * i + 1]) == r);
  }
  expect(std::get<std::string>(segments.back()) == "\r\n--" + boundary + "--\r\n");
  return 0;
}
