// The permission catalogue: what each command group offers. Every command of a group's table
// gets "allow-X" and "deny-X" (with "_" written "-"), and the group's default set allows the
// table's `in_default` rows; the code below adds the exceptions and the extra members.
#include <initializer_list>

#include "bridge/command_table.h"
#include "bridge/permissions.h"

namespace quorvex {

namespace {

using Names = std::initializer_list<const char*>;

// clang-format off
// Folders of the fs scope permissions and their variables; "app" is the five app folders.
// (An aggregate, not a pair: only aggregate initialization keeps an initializer list's
// array alive as long as the table.)
struct FolderData {
  const char* folder;
  Names variables;
};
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

std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

void add_permission(GroupManifest& group, Permission permission) {
  group.permissions[permission.identifier] = std::move(permission);
}

void add_set(GroupManifest& group, const std::string& identifier,
             std::vector<std::string> members) {
  group.sets[identifier] = PermissionSet{identifier, std::move(members)};
}

// The rule: "allow-X" allows X alone and "deny-X" denies it, for every command X; the default
// set allows the commands of the table that are in it.
GroupManifest make_group(const CommandGroup& table) {
  GroupManifest group{std::string(table.name), std::string(table.short_name), {}, {}, {}};
  std::vector<std::string> defaults;
  for (const CommandEntry& entry : table.commands) {
    const std::string command(entry.command);
    group.commands.push_back(command);
    add_permission(group, {"allow-" + dashed(command), {command}, {}, {}, {}});
    add_permission(group, {"deny-" + dashed(command), {}, {command}, {}, {}});
    if (entry.in_default) defaults.push_back("allow-" + dashed(command));
  }
  add_set(group, "default", std::move(defaults));
  return group;
}

void add_to_default(GroupManifest& group, Names members) {
  auto& set = group.sets.at("default").members;
  set.insert(set.end(), members.begin(), members.end());
}

void add_dialog_exceptions(GroupManifest& group) {
  for (const char* word : {"ask", "confirm"}) {
    add_permission(group, {std::string("allow-") + word, {"message"}, {}, {}, {}});
    add_permission(group, {std::string("deny-") + word, {}, {"message"}, {}, {}});
  }
}

void add_opener_exceptions(GroupManifest& group) {
  ScopeLists urls;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.allow.push_back({"url", url});
  add_permission(group, {"allow-default-urls", {}, {}, urls, {}});
  add_to_default(group, {"allow-default-urls"});
}

void add_fs_exceptions(GroupManifest& group) {
  auto allows = [&](const char* id, Names commands) {
    add_permission(group, {id, strings(commands), {}, {}, {}});
  };
  allows("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"});
  allows("allow-write-file", {"write_file", "open", "write"});
  allows("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "lstat",
                      "fstat", "exists", "watch", "unwatch"});
  allows("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"});
  allows("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"});
  allows("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"});
  allows("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                       "write", "write_file", "write_text_file"});
  allows("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                         "write", "write_file", "write_text_file"});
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
    add_permission(group, {scope, {}, {}, below, {}});
    add_permission(group, {scope + "-index", {}, {}, index, {}});
    add_permission(group, {scope + "-recursive", {}, {}, recursive, {}});
    const std::string allow = std::string("allow-") + folder;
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
  add_to_default(group,
                 {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
}

}  // namespace

std::map<std::string, GroupManifest> build_catalogue() {
  std::map<std::string, GroupManifest> catalogue;
  for (const CommandGroup* table : catalogue_groups()) {
    GroupManifest group = make_group(*table);
    if (group.name == "dialog") add_dialog_exceptions(group);
    if (group.name == "opener") add_opener_exceptions(group);
    if (group.name == "fs") add_fs_exceptions(group);
    catalogue[group.name] = std::move(group);
  }
  // The group "core" offers no command: only its default set, in the order it names them.
  GroupManifest core{"core", "core", {}, {}, {}};
  add_set(core, "default",
          {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
           "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
           "core:tray:default"});
  catalogue["core"] = std::move(core);
  return catalogue;
}

}  // namespace quorvex
