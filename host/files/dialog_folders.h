#pragma once
// Where the open and save dialogs start when the page's request places them nowhere: the folder
// of the last picked file and the folder of the last export, also across runs. Only the two
// folder names are kept, in a small key file; nothing here widens what the page may reach.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "files/dialogs.h"
#include "support/result.h"

namespace quorvex {

class DialogFolders {
 public:
  // The most of the key file that is read: room for two of the longest folder names the
  // system takes, twice over. A larger file is none this program wrote.
  static constexpr std::size_t kMaxFileBytes = 16 * 1024;

  // `file` is the key file, e.g. $XDG_CONFIG_HOME/quorvex/dialogs.ini. Reads it now, without
  // waiting; a missing file means nothing is remembered yet, and so does one that is not a
  // regular file, is larger than kMaxFileBytes or cannot be read (with a warning line on
  // standard error).
  explicit DialogFolders(std::filesystem::path file);

  // The folder to start the dialog of this kind in, if one is remembered.
  std::optional<std::string> folder_for(DialogKind kind) const;

  // Remembers the folder of a confirmed path and writes the key file atomically, mode 0600
  // (replace_file_contents). Blocks on the disk: call it off the main thread.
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
