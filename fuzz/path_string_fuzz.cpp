// Path strings as the file commands read them: an accepted path never holds a ".." component
// or a NUL, and a plain absolute path comes back as it was given. Where an accepted path
// resolves (read-only: folders opened by path, names looked at), the judged form is a
// canonical absolute path, and the name opened is one plain component of it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/path_check.h"
#include "support/resolved_path.h"

namespace {

bool is_canonical(std::string_view path) {
  if (path == "/") return true;
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  for (std::size_t i = 1; i <= path.size();) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = end + 1;
  }
  return true;
}

}  // namespace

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
  quorvex::Resolution resolution = quorvex::resolve_path(p);
  if (resolution.path) {
    const auto& r = *resolution.path;
    if (!is_canonical(r.folder_path) || !is_canonical(r.judged())) std::abort();
    if (r.name.empty() || r.name.find('/') != std::string::npos || r.name == "..") std::abort();
    if (r.name == "." && r.folder_path != "/") std::abort();
  } else if (resolution.error == 0) {
    std::abort();
  }
  return 0;
}
