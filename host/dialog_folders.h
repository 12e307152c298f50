#pragma once
// Where the open and save dialogs start when the page's request places them nowhere: the folder
// of the last picked file and the folder of the last export, also across runs. Only the two
// folder names are kept, in a small key file; nothing here widens what the page may reach.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs.h"
#include "support/result.h"

namespace quorvex {

class DialogFolders {
 public:
  // `file` is the key file, e.g. $XDG_CONFIG_HOME/quorvex/dialogs.ini. Reads it now; a missing
  // or unreadable file means nothing is remembered yet.
  explicit DialogFolders(std::filesystem::path file);

  // The folder to start the dialog of this kind in, if one is remembered.
  std::optional<std::string> folder_for(DialogKind kind) const;

  // Remembers the folder of a confirmed path and writes the key file atomically (a temporary
  // file beside it, then a rename). Blocks on the disk: call it off the main thread.
  Result<void> remember(DialogKind kind, std::string_view chosen_path);

  // The key file's text for two folders, and the folders read back from such a text.
  struct Folders {
    std::optional<std::string> open, save;
  };
  static std::string format(const Folders& folders);
  static Folders parse(std::string_view text);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards folders_
  std::mutex write_mutex_;    // one write of the key file at a time
  Folders folders_;
};

}  // namespace quorvex
