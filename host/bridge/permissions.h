#pragma once
// Which commands the page may send: the catalogue of permissions each command group offers,
// the grant of the window `main` resolved from it, and the access check that runs before
// every command.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quorvex {

// One entry of a scope: {"path": glob} for the fs group, {"url": glob} for the opener group.
struct ScopeEntry {
  std::string key;
  std::string pattern;
  bool operator==(const ScopeEntry&) const = default;
};

struct ScopeLists {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
  bool operator==(const ScopeLists&) const = default;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  ScopeLists scope;
  // Operating systems where the permission has any effect; empty means all.
  std::vector<std::string> platforms;
};

// Members are identifiers of the same group, or "group:identifier" of another.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct GroupManifest {
  std::string name;        // "core:window", "fs"
  std::string short_name;  // the group part of command names: "window", "fs"
  std::vector<std::string> commands;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind origin = OriginKind::Local;
  std::vector<std::string> remote_urls;  // glob patterns, for OriginKind::Remote
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> webviews;     // glob patterns over web-view labels
  std::optional<std::size_t> command_scope;
  bool operator==(const GrantEntry&) const = default;
};

struct PermissionGrant {
  // Keyed by the whole command name, "plugin:fs|stat".
  std::map<std::string, std::vector<GrantEntry>> allowed;
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::vector<ScopeLists> command_scopes;
  // Keyed by the group's short name, "fs".
  std::map<std::string, ScopeLists> group_scopes;
};

// Who sent a command.
struct CommandSender {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view origin;  // the request's Origin, e.g. "quorvex://localhost"
};

// What an admitted command is handed: its group's scope and its own scopes.
struct Admission {
  ScopeLists group_scope;
  std::vector<ScopeLists> command_scopes;
};

class PermissionTables {
 public:
  // Builds the catalogue from its rule and resolves `granted` (permission and set references
  // such as "core:default" or "fs:allow-stat") into the grant of `window_label`.
  static Result<PermissionTables> build(const std::vector<std::string>& granted,
                                        std::string_view window_label);

  const std::map<std::string, GroupManifest>& catalogue() const { return catalogue_; }
  const PermissionGrant& grant() const { return grant_; }

  // The access check. Read-only: commands arriving together never interfere.
  Result<Admission> check(std::string_view command, const CommandSender& sender) const;

 private:
  std::map<std::string, GroupManifest> catalogue_;
  PermissionGrant grant_;
};

// The permission catalogue of every group, by group name.
std::map<std::string, GroupManifest> build_catalogue();

// The refusal of a command outside the grant.
std::string acl_refusal(std::string_view command);

// The compiled-in tables: the grant of the window `main`. Built on first use.
const PermissionTables& compiled_permission_tables();

}  // namespace quorvex
