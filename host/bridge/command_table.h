#pragma once
// The command groups: each group's table of commands, which the dispatcher serves and the
// permission catalogue reads, so that adding a command is one row (plus its grant).
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/permissions.h"

namespace quorvex {

class PluginList;

// A command that answers at once: its result, or the failure message.
using SyncHandler = Result<Json> (*)(CommandEnv& env, CommandCall& call, const Args& args,
                                     const Admission& admission);

// A command that answers later (a dialog, work on a worker). It reads its arguments before it
// returns (`call` and `args` are gone afterwards; it may move the body out of `call`). A failure
// it returns is the answer; otherwise it has handed `reply` on.
using AsyncHandler = Result<void> (*)(CommandEnv& env, CommandCall& call, const Args& args,
                                      const Admission& admission, const Reply& reply);

struct CommandEntry {
  std::string_view command;  // "write_file"
  SyncHandler run = nullptr;
  AsyncHandler start = nullptr;
  // Allowed by the group's default set through its own "allow-" permission.
  bool in_default = false;
  // The body is the command's data, which the handler takes whole (on a worker); no
  // arguments are read from it.
  bool takes_body = false;

  // Whether this host carries the command out; the others are in the catalogue only.
  bool served() const { return run || start; }
};

// Rows of a group's table.
constexpr CommandEntry answers(std::string_view command, SyncHandler run) {
  return {command, run, nullptr};
}
constexpr CommandEntry starts(std::string_view command, AsyncHandler start) {
  return {command, nullptr, start};
}
// A command of the catalogue that this host does not carry out ("Command X not found").
constexpr CommandEntry listed(std::string_view command) { return {command}; }
constexpr CommandEntry in_default(CommandEntry entry) {
  entry.in_default = true;
  return entry;
}
constexpr CommandEntry takes_body(CommandEntry entry) {
  entry.takes_body = true;
  return entry;
}

struct CommandGroup {
  std::string_view name;        // "core:window", "fs"
  std::string_view short_name;  // the group part of command names: "window", "fs"
  std::span<const CommandEntry> commands;
};

// The groups, each defined with its handlers.
const CommandGroup& dialog_group();  // dialog_commands.cpp
const CommandGroup& fs_group();      // fs_commands.cpp
const CommandGroup& resources_group();
const CommandGroup& video_group();      // video_commands.cpp
const CommandGroup& project_group();    // project_commands.cpp
const CommandGroup& subtitles_group();  // subtitle_commands.cpp
const CommandGroup& fonts_group();      // font_commands.cpp
const CommandGroup& opener_group();     // other_commands.cpp
const CommandGroup& app_group();
const CommandGroup& event_group();
const CommandGroup& image_group();
const CommandGroup& menu_group();
const CommandGroup& path_group();
const CommandGroup& tray_group();
const CommandGroup& webview_group();
const CommandGroup& window_group();

// Every group of the permission catalogue, whether or not a run registers it.
std::vector<const CommandGroup*> catalogue_groups();

// The commands of the groups registered in a plug-in list, by group and command name.
class CommandTable {
 public:
  explicit CommandTable(const PluginList& plugins);
  // The command, if its group is registered and it is one of the group's.
  const CommandEntry* find(std::string_view group, std::string_view command) const;

 private:
  // Keys view the groups' static tables.
  std::map<std::pair<std::string_view, std::string_view>, const CommandEntry*> entries_;
};

// A granted command that this host does not carry out: an explicit refusal.
Result<Json> unsupported_command(CommandEnv&, CommandCall& call, const Args&, const Admission&);

// Runs file work off the main thread and replies with its result on the main thread.
void reply_from_worker(CommandEnv& env, std::function<Result<Json>()> work, Reply reply);

}  // namespace quorvex
