#include "files/dialog_folders.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <sstream>

#include "files/file_replacement.h"
#include "support/paths.h"
#include "support/regular_file.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

constexpr std::string_view kGroup = "[Dialogs]";
constexpr std::string_view kOpenKey = "open-folder";
constexpr std::string_view kSaveKey = "save-folder";

// Values are escaped the way GLib's key files escape strings, so the file stays readable by
// other tools: backslash, line breaks and tabs, and a leading blank (which a folder name, being
// absolute, never has; kept for the format's sake).
std::string escape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Only an absolute folder name in UTF-8 is worth starting a dialog in.
bool usable(const std::string& folder) {
  return !folder.empty() && folder.front() == '/' && is_valid_utf8(folder);
}

// The key file, private to the user, in one piece: the one writer of whole files puts it in
// place (see file_replacement.h).
Result<void> write_key_file(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  return replace_file_contents(
      file.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      0600);
}

}  // namespace

std::string DialogFolders::format(const Folders& folders) {
  std::string text = std::string(kGroup) + "\n";
  if (folders.open) text += std::string(kOpenKey) + "=" + escape(*folders.open) + "\n";
  if (folders.save) text += std::string(kSaveKey) + "=" + escape(*folders.save) + "\n";
  return text;
}

DialogFolders::Folders DialogFolders::parse(std::string_view text) {
  Folders folders;
  bool in_group = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == kGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_group || equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    std::optional<std::string> value = unescape(std::string_view(line).substr(equals + 1));
    if (!value || !usable(*value)) continue;
    if (key == kOpenKey)
      folders.open = std::move(value);
    else if (key == kSaveKey)
      folders.save = std::move(value);
  }
  return folders;
}

DialogFolders::DialogFolders(std::filesystem::path file) : file_(std::move(file)) {
  // Read at start-up, before the window: a FIFO in its place must not stall that, nor a huge
  // file or a device fill the memory. Such a file is ignored, as a missing one is, but said.
  auto text = read_small_file(file_.string(), kMaxFileBytes);
  if (!text) {
    std::fprintf(stderr, "quorvex: ignoring %s: %s\n", file_.c_str(), text.error().c_str());
    return;
  }
  if (*text) folders_ = parse(**text);
}

std::optional<std::string> DialogFolders::folder_for(DialogKind kind) const {
  std::lock_guard lock(mutex_);
  return kind == DialogKind::Open ? folders_.open : folders_.save;
}

Result<void> DialogFolders::remember(DialogKind kind, std::string_view chosen_path) {
  std::string folder(parent_folder(chosen_path).value_or(""));
  if (!usable(folder)) return fail("no folder to remember in " + std::string(chosen_path));
  // Writes go in turn, each with the folders as they stand when it starts, so the last file
  // written holds both folders.
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    (kind == DialogKind::Open ? folders_.open : folders_.save) = std::move(folder);
    text = format(folders_);
  }
  return write_key_file(file_, text);
}

}  // namespace quorvex
