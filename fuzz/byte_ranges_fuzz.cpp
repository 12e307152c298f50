// The Range parser: whatever the value, every range it returns lies within the file, in order
// first <= last, and capping keeps every range within the limit and within the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "support/byte_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first bytes choose the file size: small sizes, and sizes near the top of the range.
  std::uint64_t file_size = 0;
  const std::size_t take = std::min<std::size_t>(data[0] % 9, size - 1);
  std::memcpy(&file_size, data + 1, take);
  if (data[0] & 0x80) file_size = ~file_size;
  std::string_view value(reinterpret_cast<const char*>(data + 1 + take), size - 1 - take);

  auto ranges = quorvex::parse_byte_ranges(value, file_size);
  if (!ranges) return 0;
  if (!value.starts_with("bytes=")) std::abort();
  for (const auto& r : *ranges)
    if (r.first > r.last || r.last >= file_size) std::abort();
  auto capped = *ranges;
  quorvex::cap_byte_ranges(capped, 1'024'000);
  for (std::size_t i = 0; i < capped.size(); ++i) {
    if (capped[i].first != (*ranges)[i].first || capped[i].last > (*ranges)[i].last) std::abort();
    if (capped[i].length() > 1'024'000 || capped[i].first > capped[i].last) std::abort();
  }
  return 0;
}
