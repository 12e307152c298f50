// The "dialog" commands: native open and save dialogs, whose confirmed paths become usable by
// the file commands and by local-media URLs, and the message dialog.
#include "files/dialog_commands.h"

#include <sys/stat.h>

#include <memory>

#include "bridge/command_table.h"
#include "files/path_check.h"
#include "files/scopes.h"
#include "media/converted_pictures.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/utf8.h"

namespace quorvex {

DialogPlacement place_dialog(std::string_view default_path) {
  // 1. Rebuild the path from its components.
  const std::string path = normalize_path(default_path);
  // 2. An existing folder (anything that is not a regular file) opens the dialog in itself.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {path, std::nullopt};
  // 3. A path with a parent and a final component: the parent, when it has a component, and
  //    the final component as the proposed name.
  const std::string_view name = last_component(path);
  if (!name.empty() && name != "..") {
    std::optional<std::string> folder;
    if (auto parent = parent_folder(path)) folder = std::string(*parent);
    return {folder, to_utf8_lossy(name)};
  }
  // 4. Otherwise ("/"): the path itself.
  return {path, std::nullopt};
}

std::string with_allowed_extension(const std::string& path,
                                   const std::vector<DialogFilter>& filters) {
  const std::string name = ascii_lower(last_component(path));
  if (name.empty()) return path;
  std::optional<std::string> first;
  for (const auto& filter : filters)
    for (const auto& extension : filter.extensions) {
      if (extension.empty()) continue;
      if (extension == "*") return path;  // every type is allowed
      const std::string suffix = "." + ascii_lower(extension);
      if (name.size() > suffix.size() && name.ends_with(suffix)) return path;
      if (!first) first = extension;
    }
  return first ? path + "." + *first : path;
}

namespace {

Result<std::vector<DialogFilter>> read_filters(const Args& args, const Json& options) {
  std::vector<DialogFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  constexpr std::string_view kShape =
      "field `filters`: expected a list of {name: string, extensions: list of strings}";
  if (!it->is_array()) return args.invalid("options", kShape);
  for (const auto& f : *it) {
    if (!f.is_object()) return args.invalid("options", kShape);
    DialogFilter filter;
    auto name = f.find("name");
    auto extensions = f.find("extensions");
    if (name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array())
      return args.invalid("options", kShape);
    filter.name = name->get<std::string>();
    for (const auto& e : *extensions) {
      if (!e.is_string()) return args.invalid("options", kShape);
      filter.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Result<DialogRequest> read_request(const Args& args, DialogKind kind, const std::string& window) {
  QUORVEX_TRY(options, args.required("options"));
  if (!options->is_object())
    return args.invalid("options",
                        "expected an object, found " + std::string(json_type_name(*options)));
  DialogRequest request;
  request.kind = kind;
  request.options = nlohmann::json::parse(options->dump());
  request.window_label = window;
  QUORVEX_TRY(title, field_string(args, "options", *options, "title"));
  request.title = std::move(title);
  QUORVEX_TRY(default_path, field_string(args, "options", *options, "defaultPath"));
  request.default_path = std::move(default_path);
  QUORVEX_TRY(filters, read_filters(args, *options));
  request.filters = std::move(filters);
  // Booleans default to false; the save dialog has no folder or multiple choice.
  std::vector<std::pair<const char*, bool*>> flags = {
      {"canCreateDirectories", &request.can_create_directories}};
  if (kind == DialogKind::Open) {
    flags.emplace_back("multiple", &request.multiple);
    flags.emplace_back("directory", &request.directory);
    flags.emplace_back("recursive", &request.recursive);
  }
  for (auto [name, target] : flags) {
    QUORVEX_TRY(value, field_bool(args, "options", *options, name));
    *target = value.value_or(false);
  }
  // Accepted and without effect here, but still of the documented form.
  const std::pair<const char*, std::vector<std::string>> choices[] = {
      {"pickerMode", {"document", "media", "image", "video"}},
      {"fileAccessMode", {"copy", "scoped"}}};
  for (const auto& [name, allowed] : choices) {
    QUORVEX_TRY(value, field_string(args, "options", *options, name));
    if (value && std::find(allowed.begin(), allowed.end(), *value) == allowed.end())
      return args.invalid("options", "field `" + std::string(name) + "`: unknown value " + *value);
  }
  return request;
}

// Adds the confirmed paths to both scopes (this touches the disk: on a worker) and answers.
void confirm_paths(CommandEnv& env, const DialogRequest& request, std::vector<std::string> paths,
                   const Reply& reply) {
  for (const auto& path : paths)
    if (!is_valid_utf8(path))
      return reply(CommandReply::failure("path contains invalid UTF-8 characters"));
  const bool as_list = request.kind == DialogKind::Open && request.multiple;
  if (paths.empty()) return reply(CommandReply::success(as_list ? Json::array() : Json()));
  const bool folders = request.kind == DialogKind::Open && request.directory;
  const bool recursive = request.recursive;
  reply_from_worker(
      env,
      [&env, paths = std::move(paths), as_list, folders, recursive]() -> Result<Json> {
        for (const auto& path : paths) {
          if (folders) {
            env.file_scope->allow_directory(path, recursive);
            env.media_scope->allow_directory(path, true);
          } else {
            env.file_scope->allow_file(path);
            env.media_scope->allow_file(path);
            // The page asks for a picked picture at once: one it cannot decode is converted
            // from now on.
            convert_ahead(path);
          }
        }
        if (!as_list) return Json(paths.front());
        return Json(paths);
      },
      reply);
}

Result<void> show_file_dialog(CommandEnv& env, const CommandCall& call, const Args& args,
                              DialogKind kind, const Reply& reply) {
  QUORVEX_TRY(parsed, read_request(args, kind, call.window_label));
  auto request = std::make_shared<DialogRequest>(std::move(parsed));
  // Placing the default path looks at the disk; the dialog itself is shown from the main
  // thread, and this command alone waits for the user.
  env.services->run_blocking(
      [request] {
        if (!request->default_path) return;
        DialogPlacement placement = place_dialog(*request->default_path);
        request->folder = std::move(placement.folder);
        request->file_name = std::move(placement.file_name);
      },
      [&env, request, reply] {
        env.services->show_dialog(*request, [&env, request, reply](DialogAnswer answer) {
          if (!answer) return reply(CommandReply::success(nullptr));  // cancelled: nothing added
          confirm_paths(env, *request, std::move(*answer), reply);
        });
      });
  return {};
}

Result<void> open_dialog_command(CommandEnv& env, CommandCall& call, const Args& args,
                                 const Admission&, const Reply& reply) {
  return show_file_dialog(env, call, args, DialogKind::Open, reply);
}

Result<void> save_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                          const Reply& reply) {
  return show_file_dialog(env, call, args, DialogKind::Save, reply);
}

Result<void> message_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                             const Reply& reply) {
  MessageRequest request;
  request.window_label = call.window_label;
  QUORVEX_TRY(message, args.required_string("message"));
  request.message = std::move(message);
  const std::pair<const char*, std::string*> texts[] = {
      {"title", &request.title}, {"kind", &request.kind}, {"okButtonLabel", &request.ok_label}};
  for (auto [key, target] : texts) {
    QUORVEX_TRY(value, args.optional_string(key));
    if (value) *target = std::move(*value);
  }
  QUORVEX_TRY(cancel, args.optional_string("cancelButtonLabel"));
  request.cancel_label = std::move(cancel);
  if (request.ok_label.empty()) request.ok_label = "OK";
  env.services->show_message(std::move(request),
                             [reply](bool confirmed) { reply(CommandReply::success(confirmed)); });
  return {};
}

const CommandEntry kDialogCommands[] = {
    in_default(starts("message", message_command)),
    in_default(starts("open", open_dialog_command)),
    in_default(starts("save", save_command)),
};

}  // namespace

const CommandGroup& dialog_group() {
  static const CommandGroup group{"dialog", "dialog", kDialogCommands};
  return group;
}

}  // namespace quorvex
