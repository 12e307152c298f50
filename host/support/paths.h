#pragma once
// Arithmetic on path text: nothing here looks at the disk.
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex {

// Whether any "/"-separated component of the path is exactly "..".
bool has_dot_dot_component(std::string_view path);

// The text after the last "/" (the whole path when it has none; "" when it ends in "/").
std::string_view last_component(std::string_view path);

// The text before the last "/": "/" when that is the first character, nothing when the path
// has no "/".
std::optional<std::string_view> parent_folder(std::string_view path);

// The components of a path, without empty ones and ".".
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace quorvex
