// The grant of a window, resolved from permission references, and the access check.
#include "bridge/permissions.h"

#include <algorithm>

#include "app/config.h"
#include "support/command_name.h"
#include "support/glob.h"

namespace quorvex {

namespace {

// The operating system this build runs on, as permission platform lists name it.
constexpr std::string_view kPlatform = "linux";

// "core:app:default" → {"core:app", "default"}; "fs:allow-stat" → {"fs", "allow-stat"}.
std::pair<std::string, std::string> split_reference(std::string_view reference) {
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {"", std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

class Resolver {
 public:
  Resolver(const std::map<std::string, GroupManifest>& catalogue, std::string window)
      : catalogue_(catalogue), window_(std::move(window)) {}

  // Follows a permission or set reference down to permissions, merging each into the grant.
  Result<void> resolve(const std::string& group_name, const std::string& identifier, int depth) {
    if (depth > 16) return fail("permission sets nest too deeply at " + identifier);
    auto group = catalogue_.find(group_name);
    if (group == catalogue_.end()) return fail("unknown permission group " + group_name);
    const GroupManifest& manifest = group->second;
    if (auto set = manifest.sets.find(identifier); set != manifest.sets.end()) {
      for (const auto& member : set->second.members) {
        // A plain member belongs to the same group.
        auto [member_group, member_id] = split_reference(member);
        if (member_group.empty()) member_group = group_name;
        if (auto r = resolve(member_group, member_id, depth + 1); !r) return r;
      }
      return {};
    }
    auto permission = manifest.permissions.find(identifier);
    if (permission == manifest.permissions.end())
      return fail("unknown permission " + group_name + ":" + identifier);
    merge(manifest, permission->second);
    return {};
  }

  PermissionGrant take() { return std::move(grant_); }

 private:
  void merge(const GroupManifest& group, const Permission& permission) {
    const auto& platforms = permission.platforms;
    if (!platforms.empty() &&
        std::find(platforms.begin(), platforms.end(), kPlatform) == platforms.end())
      return;
    // Pages served by the host itself, in the window given; no web-view pattern.
    const GrantEntry entry{OriginKind::Local, {}, {window_}, {}, std::nullopt};
    auto add = [&](std::map<std::string, std::vector<GrantEntry>>& map, const std::string& cmd) {
      auto& entries = map["plugin:" + group.short_name + "|" + cmd];
      if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(entry);
    };
    for (const auto& command : permission.commands_allowed) add(grant_.allowed, command);
    for (const auto& command : permission.commands_denied) add(grant_.denied, command);
    if (!permission.scope.allow.empty() || !permission.scope.deny.empty()) {
      ScopeLists& scope = grant_.group_scopes[group.short_name];
      auto append = [](std::vector<ScopeEntry>& to, const std::vector<ScopeEntry>& from) {
        for (const auto& e : from)
          if (std::find(to.begin(), to.end(), e) == to.end()) to.push_back(e);
      };
      append(scope.allow, permission.scope.allow);
      append(scope.deny, permission.scope.deny);
    }
  }

  const std::map<std::string, GroupManifest>& catalogue_;
  std::string window_;
  PermissionGrant grant_;
};

bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& pattern : patterns)
    if (glob_match(pattern, text, GlobOptions{})) return true;
  return false;
}

// The group part of "plugin:group|command"; empty for other names.
std::string_view group_of(std::string_view command) {
  const auto name = split_command_name(command);
  return name ? name->group : std::string_view();
}

}  // namespace

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<PermissionTables> PermissionTables::build(const std::vector<std::string>& granted,
                                                 std::string_view window_label) {
  PermissionTables tables;
  tables.catalogue_ = build_catalogue();
  Resolver resolver(tables.catalogue_, std::string(window_label));
  for (const auto& reference : granted) {
    auto [group, identifier] = split_reference(reference);
    if (auto r = resolver.resolve(group, identifier, 0); !r) return fail(r.error());
  }
  tables.grant_ = resolver.take();
  return tables;
}

Result<Admission> PermissionTables::check(std::string_view command,
                                          const CommandSender& sender) const {
  const std::string name(command);
  // 1. A denied command is refused whatever else grants it.
  if (grant_.denied.contains(name)) return fail(acl_refusal(command));
  // 2. Exact, byte-for-byte lookup.
  auto allowed = grant_.allowed.find(name);
  if (allowed == grant_.allowed.end()) return fail(acl_refusal(command));
  // 3. Keep the entries that apply to this origin and this window or web view.
  const bool local = sender.origin == kPageOrigin;
  Admission admission;
  bool any = false;
  for (const GrantEntry& entry : allowed->second) {
    const bool origin_ok = entry.origin == OriginKind::Local
                               ? local
                               : !local && any_glob(entry.remote_urls, sender.origin);
    const bool label_ok = any_glob(entry.windows, sender.window_label) ||
                          any_glob(entry.webviews, sender.webview_label);
    if (!origin_ok || !label_ok) continue;
    any = true;
    if (entry.command_scope && *entry.command_scope < grant_.command_scopes.size())
      admission.command_scopes.push_back(grant_.command_scopes[*entry.command_scope]);
  }
  // 4. Nothing applies: refused. Otherwise hand over the group's scope too.
  if (!any) return fail(acl_refusal(command));
  if (auto scope = grant_.group_scopes.find(std::string(group_of(command)));
      scope != grant_.group_scopes.end())
    admission.group_scope = scope->second;
  return admission;
}

const PermissionTables& compiled_permission_tables() {
  // The grant of the window `main`: the core's and the application groups' default sets, and two
  // fs permissions.
  static const PermissionTables tables = [] {
    auto built =
        PermissionTables::build({"core:default", "dialog:default", "fs:default", "opener:default",
                                 "fs:allow-stat", "fs:allow-write-file", "video:default",
                                 "project:default", "subtitles:default", "fonts:default"},
                                "main");
    // The data is compiled in: a failure here is a programming error caught by the tests.
    if (!built) return PermissionTables{};
    return std::move(*built);
  }();
  return tables;
}

}  // namespace quorvex
