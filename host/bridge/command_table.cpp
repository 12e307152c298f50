// The registry of the groups a run serves, and what the handlers of every group share.
#include "bridge/command_table.h"

#include "app/startup.h"

namespace quorvex {

std::vector<const CommandGroup*> catalogue_groups() {
  return {&app_group(),    &event_group(),     &image_group(),     &menu_group(),
          &path_group(),   &resources_group(), &tray_group(),      &webview_group(),
          &window_group(), &dialog_group(),    &fs_group(),        &opener_group(),
          &video_group(),  &project_group(),   &subtitles_group(), &fonts_group()};
}

CommandTable::CommandTable(const PluginList& plugins) {
  // A group registered again was replaced in the list: only its latest provider is served.
  plugins.for_each([&](const Plugin& plugin) {
    if (!plugin.group) return;
    for (const CommandEntry& entry : plugin.group->commands)
      entries_[{plugin.group->short_name, entry.command}] = &entry;
  });
}

const CommandEntry* CommandTable::find(std::string_view group, std::string_view command) const {
  auto it = entries_.find({group, command});
  return it == entries_.end() ? nullptr : it->second;
}

Result<Json> unsupported_command(CommandEnv&, CommandCall& call, const Args&, const Admission&) {
  return fail("command " + call.name + " is not supported by this host");
}

void reply_from_worker(CommandEnv& env, std::function<Result<Json>()> work, Reply reply) {
  auto result = std::make_shared<CommandReply>();
  env.services->run_blocking(
      [result, work = std::move(work)] {
        try {
          *result = CommandReply::from(work());
        } catch (const std::exception& e) {
          *result = CommandReply::failure(std::string("the command failed: ") + e.what());
        }
      },
      [result, reply = std::move(reply)] { reply(std::move(*result)); });
}

}  // namespace quorvex
