#pragma once
// Where a file dialog opens for a `defaultPath`.
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct DialogPlacement {
  std::optional<std::string> folder;     // the folder the dialog opens in
  std::optional<std::string> file_name;  // the proposed name (UTF-8)
};

// An existing folder opens the dialog in itself; otherwise the parent (when the path has one)
// and the final component as the proposed name. Reads the path's metadata.
DialogPlacement place_dialog(std::string_view default_path);

}  // namespace quorvex
