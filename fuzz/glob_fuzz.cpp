// The glob matcher: any pattern and path, every switch combination. Besides not crashing and
// staying linear, loosening a switch never loses a match, and an escaped path matches itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned switches = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? input : input.substr(split + 1);

  const quorvex::GlobOptions strict{(switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0};
  auto compiled = quorvex::GlobPattern::compile(pattern);
  if (compiled) {
    const bool strict_match = compiled->matches(path, strict);
    quorvex::GlobOptions looser = strict;
    looser.case_sensitive = false;
    if (strict_match && !compiled->matches(path, looser)) std::abort();
    looser = strict;
    looser.literal_separator = false;
    if (strict_match && !compiled->matches(path, looser)) std::abort();
    looser = strict;
    looser.literal_leading_dot = false;
    if (strict_match && !compiled->matches(path, looser)) std::abort();
  }
  const std::string escaped = quorvex::glob_escape(path);
  if (!quorvex::glob_match(escaped, path, strict)) std::abort();
  return 0;
}
