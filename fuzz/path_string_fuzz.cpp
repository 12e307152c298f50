// Path strings as the file commands read them: an accepted path never holds a ".." component
// or a NUL, and a plain absolute path comes back as it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvex::PathVariables variables(
      {{"HOME", "/home/fuzz"}, {"DOCUMENT", "/home/fuzz/Documents"}});
  if (size == 0) return 0;
  const std::int64_t base = data[0] % 26;  // 0 means none; 24 and 25 name no folder
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto path = quorvex::interpret_path(text, base ? std::optional<std::int64_t>(base) : std::nullopt,
                                      variables);
  if (!path) return 0;
  const std::string& p = *path;
  if (p.find('\0') != std::string::npos) std::abort();
  if (p == ".." || p.starts_with("../") || p.ends_with("/..") ||
      p.find("/../") != std::string::npos)
    std::abort();
  if (!text.empty() && text.front() == '/' && p != text) std::abort();
  return 0;
}
