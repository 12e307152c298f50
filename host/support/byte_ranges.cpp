#include "support/byte_ranges.h"

#include <limits>

#include "support/text.h"

namespace quorvex {

namespace {

// An unsigned decimal number: digits only, no sign, no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::vector<ByteRange>> parse_byte_ranges(std::string_view value,
                                                        std::uint64_t size) {
  // 1. Only the "bytes" unit is understood.
  constexpr std::string_view kPrefix = "bytes=";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());

  std::vector<ByteRange> ranges;
  for (;;) {
    // 2. Items are separated by ","; blank items are skipped.
    const auto comma = value.find(',');
    const std::string_view item = trim_blanks(value.substr(0, comma));
    if (!item.empty()) {
      // 3. Each item is "first-last", "first-" or "-count", split at its first "-".
      const auto dash = item.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      const std::string_view before = trim_blanks(item.substr(0, dash));
      const std::string_view after = trim_blanks(item.substr(dash + 1));
      if (before.empty()) {
        // A suffix: the last `count` bytes, the whole file when it is longer.
        const auto count = parse_decimal(after);
        if (!count) return std::nullopt;
        // NOTE: an empty file has no last bytes at all, so any suffix lies past its end.
        if (*count != 0 && size != 0)
          ranges.push_back({*count >= size ? 0 : size - *count, size - 1});
      } else {
        const auto first = parse_decimal(before);
        if (!first) return std::nullopt;
        if (after.empty()) {
          if (*first < size) ranges.push_back({*first, size - 1});
        } else {
          const auto last = parse_decimal(after);
          if (!last) return std::nullopt;
          // Past the end is checked first: such an item is dropped, however it ends.
          if (*first < size) {
            if (*last < *first) return std::nullopt;
            ranges.push_back({*first, std::min(*last, size - 1)});
          }
        }
      }
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return ranges;
}

void cap_byte_ranges(std::vector<ByteRange>& ranges, std::uint64_t max_length) {
  if (max_length == 0) return;
  for (auto& range : ranges)
    if (range.last - range.first >= max_length) range.last = range.first + (max_length - 1);
}

std::vector<MultipartSegment> layout_multipart_byteranges(std::span<const ByteRange> ranges,
                                                          std::uint64_t size, std::string_view type,
                                                          std::string_view boundary) {
  // Every part: CR LF, "--" boundary CR LF, its two header lines, an empty line, its bytes.
  // After the last part: CR LF, "--" boundary "--" CR LF.
  std::vector<MultipartSegment> segments;
  segments.reserve(ranges.size() * 2 + 1);
  for (const ByteRange& range : ranges) {
    std::string head;
    head.reserve(64 + boundary.size() + type.size());
    head += "\r\n--";
    head += boundary;
    head += "\r\ncontent-type: ";
    head += type;
    head += "\r\ncontent-range: bytes ";
    head += std::to_string(range.first);
    head += '-';
    head += std::to_string(range.last);
    head += '/';
    head += std::to_string(size);
    head += "\r\n\r\n";
    segments.emplace_back(std::move(head));
    segments.emplace_back(range);
  }
  std::string tail = "\r\n--";
  tail += boundary;
  tail += "--\r\n";
  segments.emplace_back(std::move(tail));
  return segments;
}

std::string format_boundary(std::span<const std::uint8_t> random_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(random_bytes.size() * 2);
  for (std::uint8_t b : random_bytes) {
    if (b >= 16) out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace quorvex
