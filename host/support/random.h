#pragma once
// Random bytes from the kernel, for tokens, boundaries and temporary names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvex {

// Fills the bytes from the kernel's random source. False when the source fails (it is never
// retried beyond an interrupted call): the caller decides what a missing secret means.
bool fill_random(std::span<std::uint8_t> bytes);

// `count` random bytes as 2 * count lower-case hexadecimal digits, or nothing when the source
// fails.
std::optional<std::string> random_hex(std::size_t count);

}  // namespace quorvex
