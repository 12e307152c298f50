/*
 * Draws bytes from the kernel and can render them as hexadecimal text.
 */
#include "support/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace quorvex {

bool fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May deliver fewer bytes than asked for, so each round continues behind those already filled.
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> random_hex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!fill_random(bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (std::uint8_t b : bytes) {
    // High half first: 0xA7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace quorvex
