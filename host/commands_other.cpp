// The granted commands the editor never sends: small real answers for the app, path and window
// queries and the opener's URL check; a clear error for the rest.
#include <unistd.h>

#include <climits>

#include "commands_args.h"
#include "commands_paths.h"
#include "config.h"
#include "support/glob.h"
#include "support/paths.h"

namespace quorvex {

namespace {

// ---- app -------------------------------------------------------------------------------

void app_name(CommandEnv& env, CommandCall&, const Args&, const Admission&, ReplyFn reply) {
  // The app answers take no arguments and cannot fail: name and version are read from the shell's
  // product data, the identifier from its configuration.
  reply(CommandReply::success(env.shell->product.name));
}
void app_version(CommandEnv& env, CommandCall&, const Args&, const Admission&, ReplyFn reply) {
  reply(CommandReply::success(env.shell->product.version_text));
}
void app_identifier(CommandEnv& env, CommandCall&, const Args&, const Admission&, ReplyFn reply) {
  reply(CommandReply::success(env.shell->config.identifier));
}
void app_runtime_version(CommandEnv& env, CommandCall&, const Args&, const Admission&,
                         ReplyFn reply) {
  // Unlike the answers above, this one is asked of the host services, not read from the shell.
  reply(CommandReply::success(env.services->runtime_version()));
}
// The program is not installed from a package that it could name.
void app_bundle_type(CommandEnv&, CommandCall&, const Args&, const Admission&, ReplyFn reply) {
  // Null goes out as a success, so the page sees "no bundle type" as an ordinary answer and not as
  // an error.
  reply(CommandReply::success(nullptr));
}

// ---- path: arithmetic on path text, nothing is looked up on disk -----------------------

// Trailing slashes name the same folder: "a/b/" is "a/b" here.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The loop stops at one character, so "///" ends as "/" and stays the root; empty text stays
  // empty.
  return path;
}

// Keeps the parts seen so far as a stack: a name is pushed, ".." pops the name before it.
// "/a/./b/../c" gives "/a/c", and "a/../../b" gives "../b". Because no symbolic link is followed,
// "link/.." vanishes wherever the link points.
std::string lexical_normalize(std::string_view path) {
  const bool absolute = path.starts_with('/');
  // The parts are views into the caller's text; they are copied into the result before the
  // function returns.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // "<=" lets an index equal to the length through once, after a trailing slash or for empty text.
  // That yields an empty part, which is skipped; the next index lies past the length and ends the
  // loop.
  while (i <= path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." already kept on the stack is no folder name and cannot be cancelled: "../.." keeps
    // both parts.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    // Reached by ordinary names and by a ".." that a relative path has nothing left to cancel
    // with.
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::string_view part : parts) {
    // The root already ends in a slash, so "/" and "a" make "/a", not "//a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  // A relative path that cancels out, such as "a/..", and empty text both become "."; an absolute
  // one is at least "/".
  return out.empty() ? "." : out;
}

// Joins from left to right, and an absolute element discards all that came before it: "a", "/b",
// "c" gives "/b/c". Empty elements add nothing. The result is not normalized, so "a" and "../b"
// give "a/../b".
std::string join_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) {
    // Taking the first non-empty element as it is also guarantees that the text has a last
    // character when the branch below looks at it.
    if (p.starts_with('/') || out.empty())
      out = p;
    else if (!p.empty())
      out += (out.back() == '/' ? "" : "/") + p;
  }
  return out;
}

// One element that is not a string refuses the whole list. An empty list is accepted, so callers
// must cope with having no paths.
Result<std::vector<std::string>> string_list(const Args& args, std::string_view key) {
  auto value = args.required(key);
  if (!value) return fail(value.error());
  std::vector<std::string> out;
  if (!(*value)->is_array()) return args.invalid(key, "expected a list of strings");
  for (const auto& v : **value) {
    if (!v.is_string()) return args.invalid(key, "expected a list of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

void path_basename(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto path = args.required_string("path");
  auto ext = args.optional_string("ext");
  if (!path) return reply(CommandReply::failure(path.error()));
  if (!ext) return reply(CommandReply::failure(ext.error()));
  // Copied into a string of its own because the suffix may be cut off below.
  std::string name(last_component(without_trailing_slashes(*path)));
  if (name.empty() || name == "/" || name == "..")
    return reply(CommandReply::failure("Couldn't get the base name"));
  // The suffix may come with or without its dot: "notes.txt" gives "notes" for both "txt" and
  // ".txt". The name must be longer than the suffix, so a file called ".txt" keeps its name and
  // the answer is never empty.
  if (*ext) {
    std::string suffix = (*ext)->starts_with('.') ? **ext : "." + **ext;
    if (name.size() > suffix.size() && name.ends_with(suffix))
      name.resize(name.size() - suffix.size());
  }
  reply(CommandReply::success(name));
}

void path_dirname(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto path = args.required_string("path");
  if (!path) return reply(CommandReply::failure(path.error()));
  // Slashes go first, so "/a/b/" is treated as "/a/b" and its own last folder is not mistaken for
  // the parent. The view points into the argument above, which outlives it.
  const std::string_view p = without_trailing_slashes(*path);
  const auto parent = parent_folder(p);
  // The root is refused here by name, whatever the helper returns for it.
  if (p == "/" || !parent) return reply(CommandReply::failure("Couldn't get the parent directory"));
  reply(CommandReply::success(std::string(*parent)));
}

void path_extname(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto path = args.required_string("path");
  if (!path) return reply(CommandReply::failure(path.error()));
  std::string_view name = last_component(without_trailing_slashes(*path));
  // Only the last dot counts: "archive.tar.gz" gives "gz". A name without a dot and one that ends
  // in a dot, "name.", are both refused.
  const std::size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
    return reply(CommandReply::failure("Couldn't get the extension of the file"));
  // The checks above leave at least one character after the dot, so the extension is never empty.
  reply(CommandReply::success(std::string(name.substr(dot + 1))));
}

void path_is_absolute(CommandEnv&, CommandCall&, const Args& args, const Admission&,
                      ReplyFn reply) {
  auto path = args.required_string("path");
  if (!path) return reply(CommandReply::failure(path.error()));
  // Judged by the first character alone: "~/a" and empty text are both relative.
  reply(CommandReply::success(path->starts_with('/')));
}

void path_join(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto paths = string_list(args, "paths");
  if (!paths) return reply(CommandReply::failure(paths.error()));
  // Joined but not normalized, unlike the answer of path_resolve; an empty list gives empty text.
  reply(CommandReply::success(join_paths(*paths)));
}

void path_normalize(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto path = args.required_string("path");
  if (!path) return reply(CommandReply::failure(path.error()));
  reply(CommandReply::success(lexical_normalize(*path)));
}

void path_resolve(CommandEnv&, CommandCall&, const Args& args, const Admission&, ReplyFn reply) {
  auto paths = string_list(args, "paths");
  if (!paths) return reply(CommandReply::failure(paths.error()));
  // getcwd returns null when it fails, for instance when the folder's path does not fit the
  // buffer; the root then takes its place.
  char cwd[PATH_MAX];
  std::vector<std::string> all{::getcwd(cwd, sizeof cwd) ? cwd : "/"};
  // The working folder comes first, so relative paths build on it while an absolute one replaces
  // it. In "/work", the list "a", "../b" joins to "/work/a/../b" and resolves to "/work/b".
  all.insert(all.end(), paths->begin(), paths->end());
  reply(CommandReply::success(lexical_normalize(join_paths(all))));
}

void path_resolve_directory(CommandEnv& env, CommandCall&, const Args& args, const Admission&,
                            ReplyFn reply) {
  auto directory = args.required_integer("directory", 1, kLastBaseDirectory);
  auto path = args.optional_string("path");
  if (!directory) return reply(CommandReply::failure(directory.error()));
  if (!path) return reply(CommandReply::failure(path.error()));
  // A number within the range may still have no folder here, which is reported apart from a bad
  // argument.
  auto base = base_directory(*directory, *env.variables);
  if (!base)
    return reply(CommandReply::failure("the base directory " + std::to_string(*directory) +
                                       " is not available"));
  // A missing path and an empty one both give the base folder itself. Otherwise the rules of
  // join_paths hold: ".." stays in the text, and an absolute path replaces the base.
  reply(CommandReply::success(*path && !(*path)->empty() ? join_paths({*base, **path}) : *base));
}

// ---- window: queries about a window of this process -------------------------------------

template <class F>
void window_query(CommandEnv& env, CommandCall& call, const Args& args, ReplyFn& reply, F pick) {
  auto label = args.optional_string("label");
  if (!label) return reply(CommandReply::failure(label.error()));
  // Without a label the question is about the window the call came from. An empty label counts as
  // given and is looked up as it stands.
  const std::string name = label->value_or(call.window_label);
  auto facts = env.services->window_facts(name);
  if (!facts) return reply(CommandReply::failure("window not found: " + name));
  // The picker runs only once the window has been found, so the expressions below can read its
  // facts without a check.
  reply(CommandReply::success(pick(*facts)));
}

// Makes one command function per fact, with the signature the table needs. The expression sees the
// facts as "w", and wrapping it in Json gives texts, numbers, flags and objects the same return
// type.
#define QUORVEX_WINDOW_QUERY(fn, expr)                                                             \
  void fn(CommandEnv& env, CommandCall& call, const Args& args, const Admission&, ReplyFn reply) { \
    window_query(env, call, args, reply, [](const WindowFacts& w) { return Json(expr); });         \
  }
// An expression with commas inside braces needs parentheses around it, as the two size queries
// have; otherwise the preprocessor would split it into several macro arguments.
QUORVEX_WINDOW_QUERY(window_title, w.title)
QUORVEX_WINDOW_QUERY(window_inner_size,
                     (Json{{"width", w.inner_width}, {"height", w.inner_height}}))
QUORVEX_WINDOW_QUERY(window_outer_size,
                     (Json{{"width", w.outer_width}, {"height", w.outer_height}}))
QUORVEX_WINDOW_QUERY(window_scale_factor, w.scale_factor)
QUORVEX_WINDOW_QUERY(window_theme, w.theme)
QUORVEX_WINDOW_QUERY(window_is_fullscreen, w.fullscreen)
QUORVEX_WINDOW_QUERY(window_is_maximized, w.maximized)
QUORVEX_WINDOW_QUERY(window_is_minimized, w.minimized)
QUORVEX_WINDOW_QUERY(window_is_focused, w.focused)
QUORVEX_WINDOW_QUERY(window_is_decorated, w.decorated)
QUORVEX_WINDOW_QUERY(window_is_resizable, w.resizable)
QUORVEX_WINDOW_QUERY(window_is_maximizable, w.maximizable)
QUORVEX_WINDOW_QUERY(window_is_minimizable, w.minimizable)
QUORVEX_WINDOW_QUERY(window_is_closable, w.closable)
QUORVEX_WINDOW_QUERY(window_is_visible, w.visible)
QUORVEX_WINDOW_QUERY(window_is_enabled, w.enabled)
QUORVEX_WINDOW_QUERY(window_is_always_on_top, w.always_on_top)
#undef QUORVEX_WINDOW_QUERY

void window_all(CommandEnv& env, CommandCall&, const Args&, const Admission&, ReplyFn reply) {
  reply(CommandReply::success(env.services->window_labels()));
}

// ---- opener: only what the group scope's URL entries admit ------------------------------

bool scope_admits(const ScopeLists& scope, std::string_view key, std::string_view value) {
  // Entries for another key are passed over, so a "path" pattern never admits a URL.
  auto any = [&](const std::vector<ScopeEntry>& entries) {
    for (const auto& e : entries)
      if (e.key == key && glob_match(e.pattern, value, GlobOptions{})) return true;
    return false;
  };
  // A match in the deny list outweighs one in the allow list, and an empty allow list admits
  // nothing.
  return any(scope.allow) && !any(scope.deny);
}

void opener_open_url(CommandEnv& env, CommandCall&, const Args& args, const Admission& admission,
                     ReplyFn reply) {
  auto url = args.required_string("url");
  if (!url) return reply(CommandReply::failure(url.error()));
  // The patterns are matched against the very text that is then handed to the service, so the
  // check has to stay ahead of that call.
  if (!scope_admits(admission.group_scope, "url", *url))
    return reply(CommandReply::failure("Not allowed to open url " + *url));
  auto opened = env.services->open_url(*url);
  if (!opened) return reply(CommandReply::failure(opened.error()));
  reply(CommandReply::success(nullptr));
}

void opener_reveal(CommandEnv&, CommandCall&, const Args& args, const Admission& admission,
                   ReplyFn reply) {
  // The list is checked before the command gives its final refusal, so a page learns of a path
  // outside its scope first. An empty list goes straight to that refusal.
  auto paths = string_list(args, "paths");
  if (!paths) return reply(CommandReply::failure(paths.error()));
  // The grant admits no path to the opener; a path entry would have to name it.
  for (const auto& path : *paths)
    if (!scope_admits(admission.group_scope, "path", path))
      return reply(CommandReply::failure("Not allowed to open path " + path));
  reply(CommandReply::failure("revealing files is not supported by this host"));
}

// Builds a table row whose handler is the shared refusal. To support such a command, replace its
// row with one that names a real handler.
#define QUORVEX_UNSUPPORTED(group, command) \
  { group, command, unsupported_command }

const CommandEntry kOtherCommands[] = {
    {"app", "name", app_name},
    {"app", "version", app_version},
    {"app", "identifier", app_identifier},
    {"app", "runtime_version", app_runtime_version},
    {"app", "bundle_type", app_bundle_type},
    QUORVEX_UNSUPPORTED("app", "register_listener"),
    QUORVEX_UNSUPPORTED("app", "remove_listener"),
    {"path", "basename", path_basename},
    {"path", "dirname", path_dirname},
    {"path", "extname", path_extname},
    {"path", "is_absolute", path_is_absolute},
    {"path", "join", path_join},
    {"path", "normalize", path_normalize},
    {"path", "resolve", path_resolve},
    {"path", "resolve_directory", path_resolve_directory},
    {"window", "title", window_title},
    {"window", "inner_size", window_inner_size},
    {"window", "outer_size", window_outer_size},
    {"window", "scale_factor", window_scale_factor},
    {"window", "theme", window_theme},
    {"window", "is_fullscreen", window_is_fullscreen},
    {"window", "is_maximized", window_is_maximized},
    {"window", "is_minimized", window_is_minimized},
    {"window", "is_focused", window_is_focused},
    {"window", "is_decorated", window_is_decorated},
    {"window", "is_resizable", window_is_resizable},
    {"window", "is_maximizable", window_is_maximizable},
    {"window", "is_minimizable", window_is_minimizable},
    {"window", "is_closable", window_is_closable},
    {"window", "is_visible", window_is_visible},
    {"window", "is_enabled", window_is_enabled},
    {"window", "is_always_on_top", window_is_always_on_top},
    {"window", "get_all_windows", window_all},
    QUORVEX_UNSUPPORTED("window", "available_monitors"),
    QUORVEX_UNSUPPORTED("window", "current_monitor"),
    QUORVEX_UNSUPPORTED("window", "primary_monitor"),
    QUORVEX_UNSUPPORTED("window", "monitor_from_point"),
    QUORVEX_UNSUPPORTED("window", "cursor_position"),
    QUORVEX_UNSUPPORTED("window", "inner_position"),
    QUORVEX_UNSUPPORTED("window", "outer_position"),
    QUORVEX_UNSUPPORTED("window", "internal_toggle_maximize"),
    QUORVEX_UNSUPPORTED("webview", "get_all_webviews"),
    QUORVEX_UNSUPPORTED("webview", "internal_toggle_devtools"),
    QUORVEX_UNSUPPORTED("webview", "webview_position"),
    QUORVEX_UNSUPPORTED("webview", "webview_size"),
    QUORVEX_UNSUPPORTED("event", "listen"),
    QUORVEX_UNSUPPORTED("event", "unlisten"),
    QUORVEX_UNSUPPORTED("event", "emit"),
    QUORVEX_UNSUPPORTED("event", "emit_to"),
    QUORVEX_UNSUPPORTED("image", "new"),
    QUORVEX_UNSUPPORTED("image", "from_bytes"),
    QUORVEX_UNSUPPORTED("image", "from_path"),
    QUORVEX_UNSUPPORTED("image", "rgba"),
    QUORVEX_UNSUPPORTED("image", "size"),
    {"opener", "open_url", opener_open_url},
    {"opener", "reveal_item_in_dir", opener_reveal},
};
#undef QUORVEX_UNSUPPORTED

// The menu group's commands are many and all unsupported: listed by name.
constexpr std::string_view kMenuCommands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};

}  // namespace

// Joins the table above with one generated row per menu command. The list is built on the first
// call, which the language makes safe across threads, and later calls share it.
std::span<const CommandEntry> other_commands() {
  static const std::vector<CommandEntry> all = [] {
    std::vector<CommandEntry> v(std::begin(kOtherCommands), std::end(kOtherCommands));
    // The names are views of string literals, which last for the whole run and so outlive this
    // loop.
    for (std::string_view command : kMenuCommands)
      v.push_back({"menu", command, unsupported_command});
    return v;
  }();
  // Callers get a view of the static list, not a copy; it must not grow after this point, or spans
  // already handed out would dangle.
  return all;
}

}  // namespace quorvex
