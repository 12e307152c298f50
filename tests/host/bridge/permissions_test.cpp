/*
 * Checks the permission tables that decide which window and origin may run which command. A table
 * written out by hand here is turned into names such as `plugin:fs|stat`, and these are compared
 * with the compiled grant and then passed through `check` together with a sender. Refusals are
 * tested by changing one thing at a time: the name, the window label or the origin. The last two
 * tests look behind the compiled result, at the catalogue of permissions and sets and at small
 * tables built from chosen references.
 */
#include "bridge/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvex {
namespace {

// The sender that the compiled grant admits. The refusal tests keep it fixed while they vary the
// command name.
const CommandSender kMainPage{"main", "main", "quorvex://localhost"};

// The commands the window `main` is granted, group by group.
// clang-format off
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "version", "runtime_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
    {"dialog", {"message", "open", "save"}},
    {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
            "read_text_file_lines", "read_text_file_lines_next", "stat", "write", "write_file"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"video", {"export", "set_source"}},
    {"project", {"ask_to_save", "autosave", "read", "recovered", "save", "set_state"}},
    {"subtitles", {"read"}},
    {"fonts", {"families"}},
};
// clang-format on

TEST(Permissions, GrantOfMainIsExactlyTheTable) {
  const PermissionGrant& grant = compiled_permission_tables().grant();
  // Both sides are collected into sets, so the order of groups and commands in the table does not
  // matter.
  std::set<std::string> expected, actual;
  for (const auto& [group, commands] : kGranted)
    for (const auto& command : commands) expected.insert("plugin:" + group + "|" + command);
  for (const auto& [name, entries] : grant.allowed) {
    actual.insert(name);
    // One entry each: pages of the host itself, window "main", no web view, no scope.
    ASSERT_EQ(entries.size(), 1u) << name;
    // Compares the whole entry, so an additional window label, a web view label or a scope on a
    // single command fails here under that command's name.
    EXPECT_EQ(entries[0], (GrantEntry{OriginKind::Local, {}, {"main"}, {}, std::nullopt})) << name;
  }
  // Set equality works in both directions: a command granted but not listed fails just like one
  // listed but not granted. A change to the grant therefore needs the same change in `kGranted`.
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  ASSERT_EQ(grant.group_scopes.size(), 1u);  // fs has neither allow nor deny entries
  const ScopeLists& opener = grant.group_scopes.at("opener");
  // These are vectors, so the order of the four patterns is compared too.
  EXPECT_EQ(opener.allow,
            (std::vector<ScopeEntry>{
                {"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(Permissions, EveryGrantedNamePassesFromTheMainPage) {
  const PermissionTables& tables = compiled_permission_tables();
  for (const auto& [group, commands] : kGranted)
    for (const auto& command : commands) {
      const std::string name = "plugin:" + group + "|" + command;
      // Goes through the full check and not just the lookup of the name, so the origin and label
      // of `kMainPage` have to match each entry as well.
      EXPECT_TRUE(tables.check(name, kMainPage).ok()) << name;
    }
}

TEST(Permissions, RefusalsCarryTheExactText) {
  const PermissionTables& tables = compiled_permission_tables();
  // Three kinds of names: well-formed ones outside the grant, granted ones altered by case or a
  // space, and fragments down to the empty string. `plugin:fs|read` is a real command, which a
  // wider grant further down admits, so being known is not enough to pass.
  const char* refused[] = {
      "plugin:fs|read",
      "plugin:fs|remove",
      "plugin:fs|seek",
      "plugin:fs|fstat",
      "plugin:fs|ftruncate",
      "plugin:opener|open_path",
      "plugin:window|set_title",
      "plugin:window|close",
      "plugin:app|default_window_icon",
      "plugin:FS|stat",
      "plugin:fs|Stat",
      "plugin:fs|stat ",
      " plugin:fs|stat",
      "plugin:fs| stat",
      "plugin:fs|",
      "plugin:",
      "stat",
      "",
  };
  for (const char* name : refused) {
    auto result = tables.check(name, kMainPage);
    // Stops the test on an unexpected success, because the next line reads the error, which only a
    // failed result has.
    ASSERT_FALSE(result.ok()) << name;
    // The refused name appears in the message unchanged, with its spaces and case. For the empty
    // name this gives two spaces in a row after `Command`.
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not allowed by ACL");
  }
  // The length is given because a string built from the bare literal would end at the NUL and
  // become the granted `plugin:fs|stat`. The 16 characters are the 14 of that name, the NUL and
  // the `x`.
  const std::string with_nul("plugin:fs|stat\0x", 16);
  EXPECT_FALSE(tables.check(with_nul, kMainPage).ok());
}

TEST(Permissions, OtherWindowsAndOriginsAreRefused) {
  const PermissionTables& tables = compiled_permission_tables();
  const CommandSender senders[] = {
      {"other", "other", "quorvex://localhost"},
      {"", "", "quorvex://localhost"},
      {"main2", "main2", "quorvex://localhost"},
      {"main", "main", "https://example.com"},
      {"main", "main", "null"},
      {"main", "main", ""},
      {"main", "main", "quorvex://localhost.example.com"},
  };
  for (const auto& sender : senders) {
    auto result = tables.check("plugin:fs|stat", sender);
    ASSERT_FALSE(result.ok()) << sender.window_label << " " << sender.origin;
    // The text is the same as for an unknown command and does not say whether the label or the
    // origin was at fault.
    EXPECT_EQ(result.error(), "Command plugin:fs|stat not allowed by ACL");
  }
}

TEST(Permissions, AdmissionHandsOverTheGroupScope) {
  const PermissionTables& tables = compiled_permission_tables();
  auto opener = tables.check("plugin:opener|open_url", kMainPage);
  ASSERT_TRUE(opener.ok());
  // The admission carries the scope of the command's group, here the four URL patterns of
  // `opener`, so whoever runs the command can apply them without a second lookup.
  EXPECT_EQ(opener->group_scope.allow.size(), 4u);
  // A group without scope entries is still admitted. Its lists come back empty, which is not a
  // refusal.
  auto fs = tables.check("plugin:fs|write_file", kMainPage);
  ASSERT_TRUE(fs.ok());
  EXPECT_TRUE(fs->group_scope.allow.empty());
  EXPECT_TRUE(fs->group_scope.deny.empty());
}

TEST(Permissions, CatalogueFollowsItsRuleAndExceptions) {
  const auto catalogue = build_catalogue();
  // `at` throws on an unknown group or id, so a missing permission fails the test. The spelled-out
  // return type avoids a copy and refers into `catalogue`, which outlives the lambda's uses.
  auto permission = [&](const char* group, const char* id) -> const Permission& {
    return catalogue.at(group).permissions.at(id);
  };
  using V = std::vector<std::string>;
  // The plain rule: the dashes of the id become underscores, and the permission covers that one
  // command.
  EXPECT_EQ(permission("core:window", "allow-get-all-windows").commands_allowed,
            V{"get_all_windows"});
  EXPECT_EQ(permission("core:window", "deny-set-title").commands_denied, V{"set_title"});
  // An exception to the rule: allowing the whole-file write also allows `open` and `write`. The
  // deny twin below names only `write_file`, so the pair is not symmetric.
  EXPECT_EQ(permission("fs", "allow-write-file").commands_allowed,
            (V{"write_file", "open", "write"}));
  EXPECT_EQ(permission("fs", "deny-write-file").commands_denied, V{"write_file"});
  EXPECT_EQ(permission("fs", "allow-read-text-file-lines").commands_allowed,
            (V{"read_text_file_lines", "read_text_file_lines_next"}));
  // `ask` and `confirm` have no command of their own here. Both ids stand for `message`, so
  // denying one of them denies every use of `message`.
  EXPECT_EQ(permission("dialog", "allow-ask").commands_allowed, V{"message"});
  EXPECT_EQ(permission("dialog", "deny-confirm").commands_denied, V{"message"});
  EXPECT_EQ(permission("fs", "scope-home-recursive").scope.allow,
            (std::vector<ScopeEntry>{{"path", "$HOME"}, {"path", "$HOME/**"}}));
  EXPECT_EQ(permission("fs", "scope-download").scope.allow,
            (std::vector<ScopeEntry>{{"path", "$DOWNLOAD"}, {"path", "$DOWNLOAD/*"}}));
  EXPECT_EQ(permission("fs", "scope-app-index").scope.allow.size(), 5u);
  EXPECT_EQ(catalogue.at("fs").sets.at("allow-picture-read-recursive").members,
            (V{"read-all", "scope-picture-recursive"}));
  EXPECT_EQ(catalogue.at("fs").sets.at("allow-home-meta").members,
            (V{"read-meta", "scope-home-index"}));
  // Every command of every group has its pair.
  for (const auto& [name, group] : catalogue)
    for (const auto& command : group.commands) {
      // Ids are written with dashes, so `read_text_file` has to be found as `allow-read-text-file`
      // and `deny-read-text-file`.
      std::string dashed = command;
      for (char& c : dashed)
        if (c == '_') c = '-';
      EXPECT_TRUE(group.permissions.contains("allow-" + dashed)) << name << " " << command;
      EXPECT_TRUE(group.permissions.contains("deny-" + dashed)) << name << " " << command;
    }
}

TEST(Permissions, DeniedCommandWinsAndUnknownReferencesFail) {
  // Both references name the same command, so the check has to choose between them, and the
  // refusal below shows that the deny decides.
  auto tables = PermissionTables::build({"fs:allow-stat", "fs:deny-stat"}, "main");
  ASSERT_TRUE(tables.ok());
  EXPECT_FALSE(tables->check("plugin:fs|stat", kMainPage).ok());
  // A grant of a broader set to another window label pattern.
  auto wide = PermissionTables::build({"fs:allow-home-read"}, "win-*");
  ASSERT_TRUE(wide.ok());
  // `win-2` matches the pattern `win-*`. The web view label `x` plays no part, since this grant is
  // tied to the window label alone.
  EXPECT_TRUE(wide->check("plugin:fs|read", {"win-2", "x", "quorvex://localhost"}).ok());
  EXPECT_FALSE(wide->check("plugin:fs|read", {"main", "main", "quorvex://localhost"}).ok());
  EXPECT_EQ(wide->grant().group_scopes.at("fs").allow.size(), 2u);
  // Building fails as a whole, both for an unknown id in a known group and, on the next line, for
  // an unknown group. A misspelt reference is thus not silently dropped.
  EXPECT_FALSE(PermissionTables::build({"fs:allow-nothing"}, "main").ok());
  EXPECT_FALSE(PermissionTables::build({"nogroup:default"}, "main").ok());
}

}  // namespace
}  // namespace quorvex
