// The groups whose commands the editor never sends: small real answers for the app, path and
// window queries and the opener's URL check; a clear error for the rest of the grant.
#include <unistd.h>

#include <climits>
#include <memory>

#include "app/config.h"
#include "bridge/command_table.h"
#include "files/path_check.h"
#include "support/glob.h"
#include "support/paths.h"

namespace quorvex {

namespace {

// ---- app -------------------------------------------------------------------------------

Result<Json> app_name(CommandEnv& env, CommandCall&, const Args&, const Admission&) {
  return Json(env.shell->product.name);
}
Result<Json> app_version(CommandEnv& env, CommandCall&, const Args&, const Admission&) {
  return Json(env.shell->product.version_text);
}
Result<Json> app_identifier(CommandEnv& env, CommandCall&, const Args&, const Admission&) {
  return Json(env.shell->config.identifier);
}
Result<Json> app_runtime_version(CommandEnv& env, CommandCall&, const Args&, const Admission&) {
  return Json(env.services->runtime_version());
}
// The program is not installed from a package that it could name.
Result<Json> app_bundle_type(CommandEnv&, CommandCall&, const Args&, const Admission&) {
  // JSON null is a successful answer without a value, so the page can tell it from a failed call.
  return Json(nullptr);
}

// ---- path: arithmetic on path text, nothing is looked up on disk -----------------------

// Trailing slashes name the same folder: "a/b/" is "a/b" here.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop stops at one character, so "/" and "//" both come out as "/", and empty text stays
  // empty. The result views the caller's text and must not outlive it.
  return path;
}

// Splits the text at slashes and keeps the parts on a stack that ".." pops: "/a/./b/../c" becomes
// "/a/c". Because it works on text alone, "link/.." becomes "." even where `link` is a symbolic
// link to some other folder.
std::string lexical_normalize(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // The bound includes path.size() so that text ending in a slash, or empty text, gets a last pass
  // with an empty part, for which substr is still valid. That pass sets `i` to size + 1, which
  // ends the loop.
  while (i <= path.size()) {
    // With no further slash, find gives npos, and min turns that into the end of the text.
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    // Empty parts come from leading, doubled and trailing slashes; dropping them merges "a//b/"
    // into "a/b".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the name before it, but not another ".." that was kept: "../.." must stay
      // two levels up, not collapse to nothing.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    // Besides ordinary names, a ".." that climbs above the start of a relative path lands here:
    // "a/../../b" drops `a`, keeps the second ".." and gives "../b".
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::string_view part : parts) {
    // No slash goes before the first part of a relative path, nor after the root's own slash, so
    // the parts a and b give "a/b" or "/a/b", never "//a/b".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  // Nothing is left of "a/.." or of empty text, and both mean the current folder. An absolute path
  // cannot get here empty, as it began with "/".
  return out.empty() ? "." : out;
}

// Joins from left to right, and an absolute element throws away what came before it: "a", "/b",
// "c" give "/b/c". Empty elements add no slash, and an empty list gives empty text. Dots are left
// as they are; lexical_normalize resolves them.
std::string join_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    // Testing for an empty `out` here also guards the out.back() below, which must not be called
    // on an empty string.
    if (p.starts_with('/') || out.empty())
      out = p;
    else if (!p.empty())
      out += (out.back() == '/' ? "" : "/") + p;
  }
  return out;
}

// Takes the list whole or not at all: one element that is not a string refuses the argument. An
// empty list passes, so a caller that needs an element must check for it. The strings are copied
// out of the argument tree, which lets opener_reveal use them after `args` is gone.
Result<std::vector<std::string>> string_list(const Args& args, std::string_view key) {
  QUORVEX_TRY(value, args.required(key));
  std::vector<std::string> out;
  if (!value->is_array()) return args.invalid(key, "expected a list of strings");
  for (const auto& v : *value) {
    if (!v.is_string()) return args.invalid(key, "expected a list of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<Json> path_basename(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(path, args.required_string("path"));
  QUORVEX_TRY(ext, args.optional_string("ext"));
  std::string name(last_component(without_trailing_slashes(path)));
  // Empty text, the root and ".." have no name of their own to give.
  if (name.empty() || name == "/" || name == "..") return fail("Couldn't get the base name");
  if (ext) {
    // The extension may come with or without its dot: "txt" and ".txt" both remove ".txt".
    const std::string suffix = ext->starts_with('.') ? *ext : "." + *ext;
    // The name must be longer than the suffix, so "note.txt" becomes "note" but a file called
    // ".txt" keeps its name instead of ending up empty.
    if (name.size() > suffix.size() && name.ends_with(suffix))
      name.resize(name.size() - suffix.size());
  }
  return Json(name);
}

Result<Json> path_dirname(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(path, args.required_string("path"));
  // `p` views the local `path`, so the answer below is built as a string of its own before the
  // handler returns.
  const std::string_view p = without_trailing_slashes(path);
  const auto parent = parent_folder(p);
  // The root is tested by itself, so it is refused whatever parent_folder answers for it.
  if (p == "/" || !parent) return fail("Couldn't get the parent directory");
  return Json(std::string(*parent));
}

Result<Json> path_extname(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(path, args.required_string("path"));
  const std::string_view name = last_component(without_trailing_slashes(path));
  // Searching from the end makes the last dot count: "a.tar.gz" has the extension "gz". A name
  // that ends in its dot, such as "a.", is refused below like one with no dot.
  const std::size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return fail("Couldn't get the extension of the file");
  return Json(std::string(name.substr(dot + 1)));
}

Result<Json> path_is_absolute(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(path, args.required_string("path"));
  // Looks at the first character alone, so "~/x" and empty text both count as relative.
  return Json(path.starts_with('/'));
}

Result<Json> path_join(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(paths, string_list(args, "paths"));
  // The joined text is not normalized: "a", "..", "b" give "a/../b". path_resolve does both steps.
  return Json(join_paths(paths));
}

Result<Json> path_normalize(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(path, args.required_string("path"));
  return Json(lexical_normalize(path));
}

// Puts the working directory before the given paths, then joins and normalizes: in "/w", the paths
// "x" and "../y" give "/w/y". An absolute path among them replaces the working directory, and an
// empty list answers the working directory itself.
Result<Json> path_resolve(CommandEnv&, CommandCall&, const Args& args, const Admission&) {
  QUORVEX_TRY(paths, string_list(args, "paths"));
  char cwd[PATH_MAX];
  // getcwd returns null when it fails, for instance when the path does not fit the buffer. Falling
  // back to "/" keeps the first element absolute, and with it the result.
  std::vector<std::string> all{::getcwd(cwd, sizeof cwd) ? cwd : "/"};
  all.insert(all.end(), paths.begin(), paths.end());
  return Json(lexical_normalize(join_paths(all)));
}

Result<Json> path_resolve_directory(CommandEnv& env, CommandCall&, const Args& args,
                                    const Admission&) {
  // The range is checked before the number reaches base_directory, so anything outside 1 to
  // kLastBaseDirectory is answered as an invalid argument.
  QUORVEX_TRY(directory, args.required_integer("directory", 1, kLastBaseDirectory));
  QUORVEX_TRY(path, args.optional_string("path"));
  auto base = base_directory(directory, *env.variables);
  if (!base) return fail("the base directory " + std::to_string(directory) + " is not available");
  // A path that is absent, null or empty answers the base directory itself. The rule of join_paths
  // holds here too: a relative path is appended, an absolute one replaces the base, and ".." stays
  // in the text.
  return Json(path && !path->empty() ? join_paths({*base, *path}) : *base);
}

// ---- window: queries about a window of this process -------------------------------------

Result<WindowFacts> facts_of(CommandEnv& env, const CommandCall& call, const Args& args) {
  // Without a label the query is about the window that sent the call; with one, the page can ask
  // about another window.
  QUORVEX_TRY(label, args.optional_string("label"));
  const std::string name = label.value_or(call.window_label);
  auto facts = env.services->window_facts(name);
  if (!facts) return fail("window not found: " + name);
  return std::move(*facts);
}

// A query that answers one field of the window's facts.
template <auto field>
Result<Json> window_field(CommandEnv& env, CommandCall& call, const Args& args, const Admission&) {
  QUORVEX_TRY(facts, facts_of(env, call, args));
  // The member pointer is a template argument, so each field gets a plain function that fits
  // SyncHandler. The JSON type follows the field: a flag gives a boolean, scale_factor a number,
  // title a string.
  return Json(facts.*field);
}

Result<Json> window_inner_size(CommandEnv& env, CommandCall& call, const Args& args,
                               const Admission&) {
  QUORVEX_TRY(w, facts_of(env, call, args));
  // The sizes go out in physical pixels as WindowFacts holds them, not divided by the scale
  // factor.
  return Json{{"width", w.inner_width}, {"height", w.inner_height}};
}

Result<Json> window_outer_size(CommandEnv& env, CommandCall& call, const Args& args,
                               const Admission&) {
  QUORVEX_TRY(w, facts_of(env, call, args));
  return Json{{"width", w.outer_width}, {"height", w.outer_height}};
}

Result<Json> window_all(CommandEnv& env, CommandCall&, const Args&, const Admission&) {
  // The answer is an array of label strings; a page passes one back as `label` to ask about that
  // window.
  return Json(env.services->window_labels());
}

// ---- opener: only what the group scope's URL entries admit ------------------------------

bool scope_admits(const ScopeLists& scope, std::string_view key, std::string_view value) {
  // Looks for one entry whose key is the same and whose pattern matches, so an entry for "path"
  // never admits a URL.
  auto any = [&](const std::vector<ScopeEntry>& entries) {
    for (const auto& e : entries)
      if (e.key == key && glob_match(e.pattern, value, GlobOptions{})) return true;
    return false;
  };
  // A deny entry wins over any allow entry, and an empty allow list admits nothing.
  return any(scope.allow) && !any(scope.deny);
}

Result<Json> opener_open_url(CommandEnv& env, CommandCall&, const Args& args,
                             const Admission& admission) {
  QUORVEX_TRY(url, args.required_string("url"));
  // The scope is checked before the URL is handed on, and the text that was matched is the very
  // text that open_url gets.
  if (!scope_admits(admission.group_scope, "url", url))
    return fail("Not allowed to open url " + url);
  QUORVEX_CHECK(env.services->open_url(url));
  return Json(nullptr);
}

// A path the opener's own scope names, or one the page may read or write because the user
// confirmed it in a dialog (the file an export has just written): shown in the file manager.
Result<void> opener_reveal(CommandEnv& env, CommandCall&, const Args& args,
                           const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(paths, string_list(args, "paths"));
  // With an empty list the check below would find nothing to refuse, and show_in_folder would be
  // called with no file.
  if (paths.empty()) return fail("no path to show");
  // The worker writes the verdict and the main thread reads it afterwards, so it needs no lock. It
  // starts as success and changes when a path is refused or a check throws.
  auto verdict = std::make_shared<Result<void>>();
  // The handler returns before this work is done, so paths, admission and reply are captured as
  // copies. `env` can be a reference because it lives as long as the application.
  env.services->run_blocking(
      // Judging a path against the file scope follows links on the disk: off the main thread.
      [&env, paths, admission, verdict] {
        // The catch in run_handler does not cover the worker thread, so an exception has to become
        // the verdict here.
        try {
          // One refused path refuses the request as a whole: the loop stops there, the message
          // names that path, and no file is shown.
          for (const auto& path : paths)
            if (!scope_admits(admission.group_scope, "path", path) &&
                !env.file_scope->is_allowed(path)) {
              *verdict = fail("Not allowed to open path " + path);
              return;
            }
        } catch (const std::exception& e) {
          *verdict = fail(std::string("the command failed: ") + e.what());
        }
      },
      [&env, paths, verdict, reply] {
        if (!*verdict) return reply(CommandReply::failure(verdict->error()));
        // The outcome comes later still, so the callback holds its own copy of `reply`. If it were
        // dropped without being called, the last copy to go would answer with an error.
        env.services->show_in_folder(paths, [reply](const Result<void>& shown) {
          reply(shown ? CommandReply::success(nullptr) : CommandReply::failure(shown.error()));
        });
      });
  // Success here means that `reply` was handed on; run_handler then sends nothing itself.
  return {};
}

// ---- the tables -------------------------------------------------------------------------
// `in_default` rows are the grant of the window `main`; rows without a handler are offered by
// the catalogue only.

// A granted command that this host answers with an explicit refusal.
constexpr CommandEntry refused(std::string_view command) {
  // The row has a handler, so served() is true and the page reads that the command is not
  // supported by this host. A listed() row would be answered with "Command X not found".
  return in_default(answers(command, unsupported_command));
}

// CommandTable keeps pointers to these rows and views of their names, so the tables must last as
// long as the program. Lookup goes by name, so the order of the rows does not matter to it.
const CommandEntry kAppCommands[] = {
    in_default(answers("version", app_version)),
    in_default(answers("name", app_name)),
    in_default(answers("runtime_version", app_runtime_version)),
    in_default(answers("identifier", app_identifier)),
    in_default(answers("bundle_type", app_bundle_type)),
    listed("app_show"),
    listed("app_hide"),
    listed("default_window_icon"),
    listed("set_app_theme"),
    refused("register_listener"),
    refused("remove_listener"),
};

const CommandEntry kEventCommands[] = {
    refused("listen"),
    refused("unlisten"),
    refused("emit"),
    refused("emit_to"),
};

const CommandEntry kImageCommands[] = {
    refused("new"), refused("from_bytes"), refused("from_path"), refused("rgba"), refused("size"),
};

const CommandEntry kMenuCommands[] = {
    refused("append"),
    refused("create_default"),
    refused("get"),
    refused("insert"),
    refused("is_checked"),
    refused("is_enabled"),
    refused("items"),
    refused("new"),
    refused("popup"),
    refused("prepend"),
    refused("remove"),
    refused("remove_at"),
    refused("set_accelerator"),
    refused("set_as_app_menu"),
    refused("set_as_help_menu_for_nsapp"),
    refused("set_as_window_menu"),
    refused("set_as_windows_menu_for_nsapp"),
    refused("set_checked"),
    refused("set_enabled"),
    refused("set_icon"),
    refused("set_text"),
    refused("text"),
};

const CommandEntry kPathCommands[] = {
    in_default(answers("basename", path_basename)),
    in_default(answers("dirname", path_dirname)),
    in_default(answers("extname", path_extname)),
    in_default(answers("is_absolute", path_is_absolute)),
    in_default(answers("join", path_join)),
    in_default(answers("normalize", path_normalize)),
    in_default(answers("resolve", path_resolve)),
    in_default(answers("resolve_directory", path_resolve_directory)),
};

// Granted, but a run registers no tray group: "Command X not found".
const CommandEntry kTrayCommands[] = {
    in_default(listed("get_by_id")),
    in_default(listed("new")),
    in_default(listed("remove_by_id")),
    in_default(listed("set_icon")),
    in_default(listed("set_icon_as_template")),
    in_default(listed("set_menu")),
    in_default(listed("set_show_menu_on_left_click")),
    in_default(listed("set_temp_dir_path")),
    in_default(listed("set_title")),
    in_default(listed("set_tooltip")),
    in_default(listed("set_visible")),
};

// The queries are granted and refused with a clear message. The listed rows are outside the
// default set: without a grant from elsewhere a call stops at the permission check, and with one
// it gets "Command X not found".
const CommandEntry kWebviewCommands[] = {
    refused("get_all_webviews"),
    refused("internal_toggle_devtools"),
    refused("webview_position"),
    refused("webview_size"),
    listed("create_webview"),
    listed("set_webview_size"),
    listed("set_webview_position"),
    listed("set_webview_focus"),
    listed("set_webview_zoom"),
    listed("webview_close"),
    listed("print"),
};

// Nothing ties a command's name to the field in its row: pairing "is_closable" with another flag
// would still compile, so check both when adding or moving a row.
const CommandEntry kWindowCommands[] = {
    refused("available_monitors"),
    refused("current_monitor"),
    refused("cursor_position"),
    in_default(answers("get_all_windows", window_all)),
    refused("inner_position"),
    in_default(answers("inner_size", window_inner_size)),
    refused("internal_toggle_maximize"),
    in_default(answers("is_always_on_top", window_field<&WindowFacts::always_on_top>)),
    in_default(answers("is_closable", window_field<&WindowFacts::closable>)),
    in_default(answers("is_decorated", window_field<&WindowFacts::decorated>)),
    in_default(answers("is_enabled", window_field<&WindowFacts::enabled>)),
    in_default(answers("is_focused", window_field<&WindowFacts::focused>)),
    in_default(answers("is_fullscreen", window_field<&WindowFacts::fullscreen>)),
    in_default(answers("is_maximizable", window_field<&WindowFacts::maximizable>)),
    in_default(answers("is_maximized", window_field<&WindowFacts::maximized>)),
    in_default(answers("is_minimizable", window_field<&WindowFacts::minimizable>)),
    in_default(answers("is_minimized", window_field<&WindowFacts::minimized>)),
    in_default(answers("is_resizable", window_field<&WindowFacts::resizable>)),
    in_default(answers("is_visible", window_field<&WindowFacts::visible>)),
    refused("monitor_from_point"),
    refused("outer_position"),
    in_default(answers("outer_size", window_outer_size)),
    refused("primary_monitor"),
    in_default(answers("scale_factor", window_field<&WindowFacts::scale_factor>)),
    in_default(answers("theme", window_field<&WindowFacts::theme>)),
    in_default(answers("title", window_field<&WindowFacts::title>)),
    // Outside the grant: everything that changes the window.
    listed("create"),
    listed("close"),
    listed("destroy"),
    listed("center"),
    listed("show"),
    listed("hide"),
    listed("maximize"),
    listed("unmaximize"),
    listed("minimize"),
    listed("unminimize"),
    listed("toggle_maximize"),
    listed("start_dragging"),
    listed("set_title"),
    listed("set_size"),
    listed("set_min_size"),
    listed("set_max_size"),
    listed("set_position"),
    listed("set_focus"),
    listed("set_fullscreen"),
    listed("set_resizable"),
    listed("set_decorations"),
    listed("set_always_on_top"),
    listed("set_icon"),
    listed("set_closable"),
    listed("set_enabled"),
    listed("set_shadow"),
    listed("request_user_attention"),
};

// reveal_item_in_dir is the one row here that uses starts(), because its answer waits for the
// worker and the file manager.
const CommandEntry kOpenerCommands[] = {
    in_default(answers("open_url", opener_open_url)),
    listed("open_path"),
    in_default(starts("reveal_item_in_dir", opener_reveal)),
};

}  // namespace

// The static local gives the group one address for the whole run, which catalogue_groups relies on
// when it hands out pointers. Calls are looked up by the short name, as in "plugin:app|version". A
// new group also needs its declaration in the header and its place in catalogue_groups.
const CommandGroup& app_group() {
  static const CommandGroup group{"core:app", "app", kAppCommands};
  return group;
}

const CommandGroup& event_group() {
  static const CommandGroup group{"core:event", "event", kEventCommands};
  return group;
}

const CommandGroup& image_group() {
  static const CommandGroup group{"core:image", "image", kImageCommands};
  return group;
}

const CommandGroup& menu_group() {
  static const CommandGroup group{"core:menu", "menu", kMenuCommands};
  return group;
}

const CommandGroup& path_group() {
  static const CommandGroup group{"core:path", "path", kPathCommands};
  return group;
}

const CommandGroup& tray_group() {
  static const CommandGroup group{"core:tray", "tray", kTrayCommands};
  return group;
}

const CommandGroup& webview_group() {
  static const CommandGroup group{"core:webview", "webview", kWebviewCommands};
  return group;
}

const CommandGroup& window_group() {
  static const CommandGroup group{"core:window", "window", kWindowCommands};
  return group;
}

// The opener is not a core group, so its full name and its short name are the same.
const CommandGroup& opener_group() {
  static const CommandGroup group{"opener", "opener", kOpenerCommands};
  return group;
}

}  // namespace quorvex
