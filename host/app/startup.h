#pragma once
// Start-up: the plug-in list and the application context, before any window exists.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"

namespace quorvex {

struct CommandGroup;

// A command-group provider: its name, the script it places in the page, if any, and the
// commands it provides.
struct Plugin {
  std::string name;
  std::string_view page_script;
  const CommandGroup* group = nullptr;
};

class PluginList {
 public:
  PluginList() = default;
  PluginList(PluginList&& other) noexcept : plugins_(other.snapshot()) {}
  // A provider with a name already in the list replaces it: the earlier one goes, the new one
  // is appended at the end.
  void add(Plugin plugin);
  std::vector<Plugin> snapshot() const;
  // Runs `fn` on every provider in list order, under the list's lock.
  void for_each(const std::function<void(const Plugin&)>& fn) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Plugin> plugins_;
};

// The providers of a run, in the order their groups become available: the application's
// ("opener", "dialog", "fs", "video" for burning captions into a video, "project" for
// projects and recovery, "subtitles" for reading a chosen subtitle file, and "fonts" for the
// font families a caption's style offers), then the core groups that every run offers. The
// dispatcher serves these groups and no others.
PluginList standard_plugins();

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. On failure
// the message says what failed; the caller prints it and exits with 101.
std::optional<ShellContext> build_context_on_thread(std::string* error);

// The fatal message when no window system can be reached, naming the variables that choose one
// and their values (null when unset).
std::string display_failure_message(const char* wayland_display, const char* display);

inline constexpr int kFatalExitStatus = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace quorvex
