/*
 * Checks the ordered plug-in list, the context that build_context_on_thread() puts together, and
 * the expansion of path variables. The list is read through snapshots, which names() reduces to
 * plain strings so that order can be compared. The last test changes HOME for the whole process,
 * so it has to put the old state back before it ends.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/config.h"
#include "bridge/permissions.h"
#include "support/user_dirs.h"

namespace quorvex {
namespace {

std::vector<std::string> names(const PluginList& list) {
  std::vector<std::string> out;
  for (const auto& p : list.snapshot()) out.push_back(p.name);
  return out;
}

TEST(PluginList, ReRegisteringMovesTheNameToTheEndAndKeepsTheLaterProvider) {
  PluginList list;
  for (const char* name : {"opener", "dialog", "fs"}) list.add({name, {}});
  EXPECT_EQ(names(list), (std::vector<std::string>{"opener", "dialog", "fs"}));
  // The name leaves its first place and returns at the end: opener, dialog, fs becomes dialog, fs,
  // opener.
  list.add({"opener", "later"});
  EXPECT_EQ(names(list), (std::vector<std::string>{"dialog", "fs", "opener"}));
  EXPECT_EQ(list.snapshot().back().page_script, "later");
  list.add({"fs", {}});
  EXPECT_EQ(names(list), (std::vector<std::string>{"dialog", "opener", "fs"}));
}

TEST(ShellContext, BuildsOnItsOwnThreadWithTheCompiledInValues) {
  std::string error;
  auto context = build_context_on_thread(&error);
  ASSERT_TRUE(context) << error;
  EXPECT_EQ(context->product.name, "Quorvex");
  EXPECT_EQ(context->product.version_text, "0.1.0");
  EXPECT_EQ(context->product.version.minor, 1);
  EXPECT_EQ(context->config.identifier, "com.quorvex.desktop");
  // Compared by address: the context must point at the one compiled table, not at a copy.
  EXPECT_EQ(context->permissions, &compiled_permission_tables());
  ASSERT_EQ(context->config.windows.size(), 1u);
  const WindowConfig& main = context->config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quorvex");
  EXPECT_EQ(main.width, 1100);
  EXPECT_EQ(main.height, 750);
  EXPECT_EQ(main.min_width, 800);
  EXPECT_EQ(main.min_height, 500);
  EXPECT_FALSE(main.devtools.value_or(false));
  EXPECT_EQ(context->config.security.asset_protocol_scope.allow.size(), 6u);
}

TEST(PathVariables, ExpandsALeadingVariableAndSkipsUnknownOnes) {
  PathVariables vars({{"HOME", "/home/ann"}, {"PICTURE", "/home/ann/Pictures"}});
  EXPECT_EQ(vars.expand("$HOME/**"), "/home/ann/**");
  EXPECT_EQ(vars.expand("$PICTURE/**"), "/home/ann/Pictures/**");
  EXPECT_EQ(vars.expand("$HOME"), "/home/ann");
  EXPECT_EQ(vars.expand("/Volumes/**"), "/Volumes/**");
  EXPECT_FALSE(vars.expand("$VIDEO/**"));
  // "$HOMEWORK" begins with "$HOME" but is another name, so it must not turn into "/home/annWORK".
  EXPECT_FALSE(vars.expand("$HOMEWORK/**"));
}

TEST(PathVariables, HomeComesFromTheEnvironmentWhenSetAndNotEmpty) {
  const char* saved = std::getenv("HOME");
  // The value is copied before the first setenv(), which may invalidate the pointer from getenv().
  // Afterwards saved is only tested for null.
  std::string old = saved ? saved : "";
  setenv("HOME", "/tmp/someone", 1);
  EXPECT_EQ(PathVariables::from_environment("com.quorvex.desktop").get("HOME"), "/tmp/someone");
  EXPECT_EQ(PathVariables::from_environment("com.quorvex.desktop")
                .get("APPCONFIG")
                .value_or("")
                .ends_with("/com.quorvex.desktop"),
            true);
  setenv("HOME", "", 1);
  // Empty: the account record decides, which always names some folder.
  EXPECT_NE(PathVariables::from_environment("x").get("HOME").value_or(""), "");
  // A HOME that was unset is removed again rather than left behind as an empty value.
  if (saved)
    setenv("HOME", old.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace quorvex
