/*
 * Cuts path text at "/" without copying it; the parts returned are views into the caller's string,
 * which must outlive them.
 */
#include "support/paths.h"

namespace quorvex {

bool has_dot_dot_component(std::string_view path) {
  for (;;) {
    const auto slash = path.find('/');
    // Without a further slash, substr takes npos as "the rest", so the last component is tested
    // too.
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> parent_folder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    // Keeps "..": "/a//./../b" gives "a", "..", "b".
    if (!part.empty() && part != ".") parts.push_back(part);
    // After the last component this is size + 1, which ends the loop.
    i = end + 1;
  }
  return parts;
}

}  // namespace quorvex
