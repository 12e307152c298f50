// The remembered-folders key file: whatever its text, what it reads back is absolute UTF-8
// folder names, and writing them out and reading that again gives the same folders.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/dialog_folders.h"
#include "support/utf8.h"

namespace {
void check_folder(const std::optional<std::string>& folder) {
  if (!folder) return;
  if (folder->empty() || folder->front() != '/' || !quorvex::is_valid_utf8(*folder)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto folders = quorvex::DialogFolders::parse(text);
  check_folder(folders.open);
  check_folder(folders.save);
  const auto again = quorvex::DialogFolders::parse(quorvex::DialogFolders::format(folders));
  if (again.open != folders.open || again.save != folders.save) std::abort();
  return 0;
}
