#pragma once
// Where a file dialog opens for a `defaultPath`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct DialogPlacement {
  std::optional<std::string> folder;     // the folder the dialog opens in
  std::optional<std::string> file_name;  // the proposed name (UTF-8)
};

// An existing folder opens the dialog in itself; otherwise the parent (when the path has one)
// and the final component as the proposed name. Reads the path's metadata.
DialogPlacement place_dialog(std::string_view default_path);

struct DialogFilter;

// The path a save dialog answers for the one the user confirmed. The chooser's filters only
// narrow its listing here, so a typed name that ends in none of the allowed extensions gets the
// first of them appended, as the save panels of other systems do ("shot" → "shot.png"). The path
// is unchanged when no filter narrows the types, or when its name already ends in one of them
// (letter case aside).
std::string with_allowed_extension(const std::string& path,
                                   const std::vector<DialogFilter>& filters);

}  // namespace quorvex
