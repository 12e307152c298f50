#pragma once
// The native open and save dialogs, behind an interface: the product shows GTK's file chooser,
// the E2E runner answers from a script.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

enum class DialogKind { Open, Save };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// What the page asked for. `options` is the argument object exactly as the page sent it;
// the other fields are read from it by the dialog command.
struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  nlohmann::json options = nlohmann::json::object();
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
  bool can_create_directories = false;
  // The window the dialog belongs to.
  std::string window_label;
  // Where `default_path` places the dialog: the folder it opens in, and the proposed name.
  std::optional<std::string> folder;
  std::optional<std::string> file_name;
};

// The confirmed paths as raw bytes (they may not be UTF-8), or nothing when cancelled.
using DialogAnswer = std::optional<std::vector<std::string>>;

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Shows the dialog and calls `done` exactly once, on the main thread, with the answer.
  virtual void show(const DialogRequest& request, std::function<void(DialogAnswer)> done) = 0;
};

}  // namespace quorvex
