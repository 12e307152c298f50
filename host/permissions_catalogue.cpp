// The permission catalogue: what each command group offers. Every command gets "allow-X" and
// "deny-X" (with "_" written "-"); the tables below add the exceptions and the default sets.
#include <initializer_list>

#include "permissions.h"

namespace quorvex {

namespace {

using Names = std::initializer_list<const char*>;

// One row of kCoreGroups. build_catalogue turns commands into allow/deny pairs and granted into
// the "default" set. Each granted name must also stand in commands: nothing checks it, and a name
// found only in granted would put an "allow-" member in the set that make_group never created.
struct GroupData {
  // The group's key in the catalogue. The core default in build_catalogue spells it out again
  // ("core:path" as "core:path:default"), so a renamed or added row needs a change there too.
  const char* name;
  const char* short_name;
  // Spelled with underscores. Only the permission identifiers are dashed; the command lists inside
  // the permissions keep this spelling.
  Names commands;
  // The commands of the window's grant: a core group's default set allows exactly these.
  Names granted;
};

// The tables below are laid out by hand.
// clang-format off
// Commands of the core groups. The granted lists are the grant of the window `main`.
const GroupData kCoreGroups[] = {
    {"core:app", "app",
     {"version", "name", "runtime_version", "identifier", "bundle_type", "app_show", "app_hide",
      "default_window_icon", "set_app_theme", "register_listener", "remove_listener"},
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "runtime_version"}},
    {"core:event", "event", {"listen", "unlisten", "emit", "emit_to"},
     {"emit", "emit_to", "listen", "unlisten"}},
    {"core:image", "image", {"new", "from_bytes", "from_path", "rgba", "size"},
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"core:menu", "menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"core:path", "path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"core:resources", "resources", {"close"}, {"close"}},
    {"core:tray", "tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"core:webview", "webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
      "create_webview", "set_webview_size", "set_webview_position", "set_webview_focus",
      "set_webview_zoom", "webview_close", "print"},
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"core:window", "window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "theme", "title",
      // Outside the grant: everything that changes the window.
      "create", "close", "destroy", "center", "show", "hide", "maximize", "unmaximize",
      "minimize", "unminimize", "toggle_maximize", "start_dragging", "set_title", "set_size",
      "set_min_size", "set_max_size", "set_position", "set_focus", "set_fullscreen",
      "set_resizable", "set_decorations", "set_always_on_top", "set_icon", "set_closable",
      "set_enabled", "set_shadow", "request_user_attention"},
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
      "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "scale_factor", "theme", "title"}},
};

// "ask" and "confirm" are no commands of their own; make_dialog_group maps both to "message".
const Names kDialogCommands = {"message", "open", "save"};
const Names kOpenerCommands = {"open_url", "open_path", "reveal_item_in_dir"};
const Names kVideoCommands = {"set_source", "export"};
// Each name gets its own allow/deny pair from make_group, but the bundles in make_fs_group list
// their commands by hand: a command added here joins none of them by itself.
const Names kFsCommands = {"read_dir", "read_file", "read", "open", "read_text_file",
                           "read_text_file_lines", "read_text_file_lines_next", "seek", "stat",
                           "lstat", "fstat", "exists", "watch", "unwatch", "size", "mkdir",
                           "create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                           "write", "write_file", "write_text_file"};

// Folders of the fs scope permissions and their variables; "app" is the five app folders.
// (An aggregate, not a pair: only aggregate initialization keeps an initializer list's
// array alive as long as the table.)
struct FolderData {
  // Becomes part of the identifiers: "home" yields "scope-home", "allow-home-read" and their
  // variants.
  const char* folder;
  Names variables;
};
// Each row yields three scope permissions and six sets in make_fs_group, so a new folder needs
// only a new row.
const FolderData kFsFolders[] = {
    {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"appcache", {"$APPCACHE"}},   {"appconfig", {"$APPCONFIG"}}, {"appdata", {"$APPDATA"}},
    {"applocaldata", {"$APPLOCALDATA"}}, {"applog", {"$APPLOG"}}, {"audio", {"$AUDIO"}},
    {"cache", {"$CACHE"}},         {"config", {"$CONFIG"}},       {"data", {"$DATA"}},
    {"desktop", {"$DESKTOP"}},     {"document", {"$DOCUMENT"}},   {"download", {"$DOWNLOAD"}},
    {"exe", {"$EXE"}},             {"font", {"$FONT"}},           {"home", {"$HOME"}},
    {"localdata", {"$LOCALDATA"}}, {"log", {"$LOG"}},             {"picture", {"$PICTURE"}},
    {"public", {"$PUBLIC"}},       {"resource", {"$RESOURCE"}},   {"runtime", {"$RUNTIME"}},
    {"temp", {"$TEMP"}},           {"template", {"$TEMPLATE"}},   {"video", {"$VIDEO"}},
};
// clang-format on

std::vector<std::string> strings(Names names) { return {names.begin(), names.end()}; }

// Builds the identifier form of a command: "read_text_file_lines" becomes "read-text-file-lines".
// Both make_group and the default sets of the core groups go through it, which keeps set members
// and permission identifiers in step.
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// A later permission with the same identifier replaces the earlier one whole, without merging;
// make_fs_group relies on this to widen two generated permissions. std::move is only a cast here,
// so the key is still intact when the subscript reads it.
void add_permission(GroupManifest& group, Permission permission) {
  group.permissions[permission.identifier] = std::move(permission);
}

// The members are not checked against the group. The identifier is copied into the set, not moved:
// the right side of an assignment is evaluated first, so a move there would empty the string
// before the subscript uses it as the key.
void add_set(GroupManifest& group, std::string identifier, std::vector<std::string> members) {
  group.sets[identifier] = PermissionSet{identifier, std::move(members)};
}

// The rule: "allow-X" allows X alone and "deny-X" denies it, for every command X.
GroupManifest make_group(const char* name, const char* short_name, Names commands) {
  // Permissions and sets start empty. The caller adds the "default" set and any exceptions
  // afterwards.
  GroupManifest group{name, short_name, strings(commands), {}, {}};
  for (const auto& command : group.commands) {
    // The second slot lists the commands allowed, the third those denied, and the fourth holds
    // scope entries. "create_default" gives "allow-create-default" with {"create_default"} in the
    // second slot.
    add_permission(group, {"allow-" + dashed(command), {command}, {}, {}, {}});
    add_permission(group, {"deny-" + dashed(command), {}, {command}, {}, {}});
  }
  return group;
}

GroupManifest make_dialog_group() {
  GroupManifest group = make_group("dialog", "dialog", kDialogCommands);
  for (const char* word : {"ask", "confirm"}) {
    // The identifier says "ask" or "confirm", but the command it carries is "message". So
    // "deny-ask" denies the very command that "allow-confirm" and "allow-message" allow.
    add_permission(group, {std::string("allow-") + word, {"message"}, {}, {}, {}});
    add_permission(group, {std::string("deny-") + word, {}, {"message"}, {}, {}});
  }
  // Covers "ask" and "confirm" as well, since "allow-message" carries the command they stand for.
  add_set(group, "default", {"allow-message", "allow-save", "allow-open"});
  return group;
}

GroupManifest make_opener_group() {
  GroupManifest group = make_group("opener", "opener", kOpenerCommands);
  ScopeLists urls;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.allow.push_back({"url", url});
  // Carries URL patterns and no command, so it opens nothing alone; the default set pairs it with
  // "allow-open-url".
  add_permission(group, {"allow-default-urls", {}, {}, urls, {}});
  // "open_path" is left out: it has to be granted by its own "allow-open-path".
  add_set(group, "default", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  return group;
}

// Burning the captions into the chosen video: both commands check their paths themselves.
GroupManifest make_video_group() {
  GroupManifest group = make_group("video", "video", kVideoCommands);
  add_set(group, "default", {"allow-set-source", "allow-export"});
  return group;
}

GroupManifest make_fs_group() {
  GroupManifest group = make_group("fs", "fs", kFsCommands);
  // Adds a permission that allows commands but names no path; paths come from the "scope-"
  // permissions below.
  auto allows = [&](const char* id, Names commands) {
    add_permission(group, {id, strings(commands), {}, {}, {}});
  };
  // This and the next line replace the one-command versions made by make_group, so they must come
  // after it. The "deny-" counterparts stay as generated and deny one command each.
  allows("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"});
  allows("allow-write-file", {"write_file", "open", "write"});
  // "size" is not among these; of the bundles here, only "read-meta" has it.
  allows("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "lstat",
                      "fstat", "exists", "watch", "unwatch"});
  allows("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"});
  // "read-all" without "read_dir", "watch" and "unwatch".
  allows("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"});
  allows("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"});
  allows("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                       "write", "write_file", "write_text_file"});
  // "write-all" without "mkdir".
  allows("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                         "write", "write_file", "write_text_file"});
  // Whatever the identifiers suggest, this permission and the next carry commands only, with no
  // path entry.
  allows("create-app-specific-dirs", {"mkdir"});
  allows("read-app-specific-dirs-recursive",
         {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
          "read_text_file_lines_next", "exists"});

  for (const auto& [folder, variables] : kFsFolders) {
    const std::string scope = std::string("scope-") + folder;
    ScopeLists below, index, recursive;
    for (const char* variable : variables) {
      const std::string v(variable);
      below.allow.push_back({"path", v});
      below.allow.push_back({"path", v + "/*"});
      index.allow.push_back({"path", v});
      recursive.allow.push_back({"path", v});
      recursive.allow.push_back({"path", v + "/**"});
    }
    // These three hold paths without commands; the sets below join each to a command bundle.
    add_permission(group, {scope, {}, {}, below, {}});
    add_permission(group, {scope + "-index", {}, {}, index, {}});
    add_permission(group, {scope + "-recursive", {}, {}, recursive, {}});
    const std::string allow = std::string("allow-") + folder;
    // The plain "-meta" set uses the index scope, unlike "-read" and "-write": "allow-home-meta"
    // names "$HOME" itself and nothing beneath it.
    add_set(group, allow + "-meta", {"read-meta", scope + "-index"});
    add_set(group, allow + "-meta-recursive", {"read-meta", scope + "-recursive"});
    add_set(group, allow + "-read", {"read-all", scope});
    add_set(group, allow + "-read-recursive", {"read-all", scope + "-recursive"});
    add_set(group, allow + "-write", {"write-all", scope});
    add_set(group, allow + "-write-recursive", {"write-all", scope + "-recursive"});
  }

  // They guard web-view data folders on systems that keep them apart; this host grants no
  // path through the group scope, so here they carry nothing.
  add_permission(group, {"deny-webview-data-linux", {}, {}, {}, {}});
  add_permission(group, {"deny-webview-data-windows", {}, {}, {}, {}});
  add_set(group, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  // "deny-default" is itself a set, so expanding this one means following nested sets.
  add_set(group, "default",
          {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return group;
}

}  // namespace

// Builds the whole map anew on each call and returns it by value, so a caller that needs it often
// should keep the result.
std::map<std::string, GroupManifest> build_catalogue() {
  std::map<std::string, GroupManifest> catalogue;
  // Has no commands and hence no permissions: its one set refers to the defaults of the other core
  // groups. Their names contain a colon too, so in "core:path:default" the set name follows the
  // last colon.
  GroupManifest core{"core", "core", {}, {}, {}};
  for (const auto& data : kCoreGroups) {
    GroupManifest group = make_group(data.name, data.short_name, data.commands);
    std::vector<std::string> defaults;
    // Dashed exactly as in make_group, so "runtime_version" finds "allow-runtime-version".
    for (const char* command : data.granted) defaults.push_back("allow-" + dashed(command));
    add_set(group, "default", std::move(defaults));
    catalogue[group.name] = std::move(group);
  }
  // The order in which the core default names its members.
  core.sets["default"] =
      PermissionSet{"default",
                    {"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}};
  // Comes after the default set is filled in, because the move hands over core's contents.
  catalogue["core"] = std::move(core);
  // Taken by value because the elements of an initializer list are const: each manifest is copied
  // once, and that copy can then be moved into the map.
  for (GroupManifest group : {make_dialog_group(), make_fs_group(), make_opener_group(), make_video_group()})
    catalogue[group.name] = std::move(group);
  return catalogue;
}

}  // namespace quorvex
