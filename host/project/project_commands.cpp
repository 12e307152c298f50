// The "project" commands: the page's projects, read and written by the host, and its unsaved
// work kept for recovery.
//
//   read {path}            a project at a path the page may read (a pick, or a file given from
//                          outside); answers {project, media, mediaSize?}. Its media is admitted
//                          for reading, as a file given from outside. A file that cannot be
//                          opened gets a message for the user, and the command fails.
//   save {path, project}   writes the page's content (captions, editor settings, media by path
//                          or as a dropped file) as a project at a path the page may write,
//                          the media's size and time taken from the file itself.
//   autosave {project}     keeps the content (null: nothing is unsaved) for recovery.
//   set_state {name, dirty}
//                          the window's project name (null: untitled) and unsaved state, which
//                          its title and its close question show.
//   ask_to_save {name}     before other work replaces unsaved work: asks the user whether to
//                          save it first; answers "save", "discard" or "cancel".
//   recovered {}           the earlier run's work that the user chose to restore, once, as an
//                          opened project; null when there is none.
#include <sys/stat.h>

#include "bridge/command_table.h"
#include "files/file_access.h"
#include "files/path_check.h"
#include "project/project_files.h"
#include "support/paths.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

constexpr std::size_t kMaxNameBytes = 1024;

void show_cannot_open(CommandEnv& env, const std::string& window, const std::string& path,
                      const std::string& why) {
  MessageRequest message;
  message.window_label = window;
  message.title = "Cannot open \u201c" + to_utf8_lossy(last_component(path)) + "\u201d";
  message.message = message.title + "\n\n" + why;
  message.kind = "error";
  message.ok_label = "OK";
  env.services->show_message(std::move(message), [](bool) {});
}

Result<void> read_command(CommandEnv& env, CommandCall& call, const Args& args,
                          const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("path"));
  QUORVEX_TRY(path, interpret_path(text, std::nullopt, *env.variables));
  auto outcome = std::make_shared<Result<OpenedProject>>(fail(""));
  auto refused = std::make_shared<bool>(false);
  env.services->run_blocking(
      [&env, path, admission, outcome, refused] {
        // Only a file the page may read: the scope's verdict comes first and is no message.
        auto resolved = resolve_checked(path, PathUse::Read, admission, *env.file_scope,
                                        *env.variables, open_failure);
        if (!resolved) {
          *refused = true;
          *outcome = fail(resolved.error());
          return;
        }
        auto project = read_project_file(*resolved);
        if (!project) {
          *outcome = fail(project.error());
          return;
        }
        *outcome = admit_project_media(std::move(*project), *env.file_scope, *env.media_scope);
      },
      [&env, path, outcome, refused, reply, window = call.window_label] {
        if (!*outcome) {
          if (!*refused) show_cannot_open(env, window, path, outcome->error());
          return reply(CommandReply::failure(outcome->error()));
        }
        env.services->add_recent_file(path);
        reply(CommandReply::success(opened_project_json(**outcome)));
      });
  return {};
}

// How the media a page names is judged: as the page's own read of it would be.
MediaReadCheck media_check(CommandEnv& env, const Admission& admission) {
  return [&env, admission](const std::string& path) -> Result<ResolvedPath> {
    QUORVEX_TRY(interpreted, interpret_path(path, std::nullopt, *env.variables));
    return resolve_checked(interpreted, PathUse::Read, admission, *env.file_scope, *env.variables,
                           open_failure);
  };
}

Result<void> save_command(CommandEnv& env, CommandCall&, const Args& args,
                          const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("path"));
  QUORVEX_TRY(path, interpret_path(text, std::nullopt, *env.variables));
  QUORVEX_TRY(content, args.required("project"));
  auto page = project_from_page(*content);
  if (!page) return args.invalid("project", page.error());
  auto written = std::make_shared<Result<void>>();
  env.services->run_blocking(
      [&env, path, admission, page = std::move(*page), written] {
        *written = [&]() -> Result<void> {
          QUORVEX_TRY(target, resolve_checked(path, PathUse::Write, admission, *env.file_scope,
                                              *env.variables, open_failure));
          QUORVEX_TRY(project, complete_project(page, *env.videos, media_check(env, admission)));
          const std::string file = write_project(project);
          return write_whole_file(path, target, Bytes(file.begin(), file.end()), WriteSettings{});
        }();
      },
      [&env, path, written, reply] {
        if (!*written) return reply(CommandReply::failure(written->error()));
        env.services->add_recent_file(path);
        reply(CommandReply::success(nullptr));
      });
  return {};
}

Result<void> autosave_command(CommandEnv& env, CommandCall&, const Args& args,
                              const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(content, args.optional("project"));
  std::optional<PageProject> page;
  if (content) {
    auto checked = project_from_page(*content);
    if (!checked) return args.invalid("project", checked.error());
    page = std::move(*checked);
  }
  reply_from_worker(
      env,
      [&env, admission, page = std::move(page)]() -> Result<Json> {
        RecoveryStore& recovery = env.projects->recovery();
        if (!page) {
          recovery.clear();
          return Json(nullptr);
        }
        QUORVEX_TRY(project, complete_project(*page, *env.videos, media_check(env, admission)));
        QUORVEX_CHECK(recovery.write(write_project(project)));
        return Json(nullptr);
      },
      reply);
  return {};
}

Result<Json> set_state_command(CommandEnv& env, CommandCall& call, const Args& args,
                               const Admission&) {
  QUORVEX_TRY(name, args.optional_string("name"));
  QUORVEX_TRY(dirty, args.optional_bool("dirty"));
  if (name && (name->empty() || name->size() > kMaxNameBytes))
    return args.invalid("name", "expected null or a name of 1 to 1024 bytes");
  env.services->set_document_state(call.window_label, name, dirty.value_or(false));
  return Json(nullptr);
}

Result<void> ask_to_save_command(CommandEnv& env, CommandCall& call, const Args& args,
                                 const Admission&, const Reply& reply) {
  QUORVEX_TRY(name, args.required_string("name"));
  if (name.empty() || name.size() > kMaxNameBytes)
    return args.invalid("name", "expected a name of 1 to 1024 bytes");
  env.services->ask_to_save(call.window_label, name, [reply](std::string answer) {
    reply(CommandReply::success(std::move(answer)));
  });
  return {};
}

Result<void> recovered_command(CommandEnv& env, CommandCall&, const Args&, const Admission&,
                               const Reply& reply) {
  reply_from_worker(
      env,
      [&env]() -> Result<Json> {
        auto project = env.projects->take_restored();
        if (!project) return Json(nullptr);
        return opened_project_json(
            admit_project_media(std::move(*project), *env.file_scope, *env.media_scope));
      },
      reply);
  return {};
}

const CommandEntry kProjectCommands[] = {
    in_default(starts("read", read_command)),
    in_default(starts("save", save_command)),
    in_default(starts("autosave", autosave_command)),
    in_default(answers("set_state", set_state_command)),
    in_default(starts("recovered", recovered_command)),
    in_default(starts("ask_to_save", ask_to_save_command)),
};

}  // namespace

const CommandGroup& project_group() {
  static const CommandGroup group{"project", "project", kProjectCommands};
  return group;
}

}  // namespace quorvex
