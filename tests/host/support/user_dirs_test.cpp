/*
 * Checks how named folders are derived from the environment and from the user-dirs.dirs file, and
 * how patterns are expanded with them. Each fixture test gets a fresh temporary home and has the
 * relevant XDG variables and TMPDIR cleared, so the machine's own settings can't affect the
 * outcome. Variables and the file must be in place before PathVariables::from_environment is
 * called. The expansion test instead builds its table by hand.
 */
#include "support/user_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvex {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
 public:
  void set(const char* name, const std::string& value) {
    save(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    save(name);
    unsetenv(name);
  }
  // An empty optional records that the variable was not set at all, which is restored by unsetting
  // it, not by setting it to "".
  ~Environment() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  // Only the first call for a name records anything. SetUp unsets XDG_CONFIG_HOME and a test may
  // then set it; saving again would replace the value from before the test with the fixture's own.
  void save(const char* name) {
    if (saved_.count(name)) return;
    const char* old = std::getenv(name);
    // The value is copied because later environment changes may invalidate the pointer from
    // getenv.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class UserDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvex-user-dirs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    env_.set("HOME", home_);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR", "XDG_RUNTIME_DIR"})
      env_.unset(name);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // `config` is the folder that will hold the file; it is created first, since ofstream does not
  // create folders.
  void write_user_dirs(const std::string& config, const std::string& text) {
    std::filesystem::create_directories(config);
    std::ofstream(config + "/user-dirs.dirs") << text;
  }

  std::string home_;
  // Restores the environment when the fixture is destroyed, which is after TearDown has run.
  Environment env_;
};

// The new home holds no user-dirs.dirs, so built-in names apply. The application folders append
// the given identifier to their base, as in .config/com.example.app, and the log folder sits
// inside the application's data folder.
TEST_F(UserDirsTest, FallsBackToTheFolderNamesUnderHome) {
  const auto vars = PathVariables::from_environment("com.example.app");
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {"HOME", home_},
      {"DESKTOP", home_ + "/Desktop"},
      {"DOCUMENT", home_ + "/Documents"},
      {"DOWNLOAD", home_ + "/Downloads"},
      {"PICTURE", home_ + "/Pictures"},
      {"VIDEO", home_ + "/Movies"},
      {"AUDIO", home_ + "/Music"},
      {"PUBLIC", home_ + "/Public"},
      {"TEMPLATE", home_ + "/Templates"},
      {"CONFIG", home_ + "/.config"},
      {"DATA", home_ + "/.local/share"},
      {"LOCALDATA", home_ + "/.local/share"},
      {"CACHE", home_ + "/.cache"},
      {"FONT", home_ + "/.local/share/fonts"},
      {"APPCONFIG", home_ + "/.config/com.example.app"},
      {"APPDATA", home_ + "/.local/share/com.example.app"},
      {"APPCACHE", home_ + "/.cache/com.example.app"},
      {"APPLOG", home_ + "/.local/share/com.example.app/logs"},
      {"LOG", home_ + "/.local/share/com.example.app/logs"},
      {"TEMP", "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.folder) << c.name;
  // The runtime folder has no fallback: without its variable it is absent.
  EXPECT_FALSE(vars.get("RUNTIME"));
  // The running program's folder: the test binary's own.
  ASSERT_TRUE(vars.get("RESOURCE"));
  EXPECT_TRUE(std::filesystem::is_directory(*vars.get("RESOURCE")));
}

TEST_F(UserDirsTest, TakesAbsoluteXdgFoldersAndTheUserDirsFile) {
  const std::string config = home_ + "/conf";
  // This also moves the place where user-dirs.dirs is looked for, so the file below is written to
  // this folder and not to .config.
  env_.set("XDG_CONFIG_HOME", config);
  env_.set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  env_.set("XDG_CACHE_HOME", home_ + "/c");
  env_.set("TMPDIR", home_ + "/t");
  env_.set("XDG_RUNTIME_DIR", "/run/user/1000");
  write_user_dirs(config,
                  "# written by xdg-user-dirs-update\n"
                  "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                  "XDG_VIDEOS_DIR=\"/srv/videos\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/\"\n"      // home itself: switched off
                  "XDG_DESKTOP_DIR=\"relative\"\n"  // neither $HOME nor absolute
                  "XDG_DOWNLOAD_DIR=/unquoted\n"    // not quoted
                  "XDG_DOCUMENTS_DIR=\"$HOME/Akten\"\n");
  // Entries are judged one by one: PICTURE becomes Bilder under home, while the rejected music,
  // desktop and download lines fall back to their default names without spoiling the rest.
  const auto vars = PathVariables::from_environment("app");
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {"CONFIG", config},
      {"APPCONFIG", config + "/app"},
      {"DATA", home_ + "/.local/share"},
      {"CACHE", home_ + "/c"},
      {"TEMP", home_ + "/t"},
      {"RUNTIME", "/run/user/1000"},
      {"PICTURE", home_ + "/Bilder"},
      {"VIDEO", "/srv/videos"},
      {"AUDIO", home_ + "/Music"},
      {"DESKTOP", home_ + "/Desktop"},
      {"DOWNLOAD", home_ + "/Downloads"},
      {"DOCUMENT", home_ + "/Akten"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.get(c.name), c.folder) << c.name;
}

// The variable name must match whole, so "$HOMEX/a" is unknown rather than HOME followed by "X".
// An unknown name yields no value, whereas a pattern that doesn't begin with "$", even an empty
// one, comes back unchanged.
TEST_F(UserDirsTest, ExpandsOnlyALeadingKnownVariable) {
  const PathVariables vars({{"HOME", "/home/ann"}, {"APPDATA", "/home/ann/.local/share/x"}});
  struct Case {
    std::string_view pattern;
    std::optional<std::string> expanded;
  } cases[] = {
      {"$HOME/**", "/home/ann/**"}, {"$APPDATA", "/home/ann/.local/share/x"},
      {"/srv/$HOME", "/srv/$HOME"}, {"", ""},
      {"$NOPE/**", std::nullopt},   {"$", std::nullopt},
      {"$HOMEX/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vars.expand(c.pattern), c.expanded) << c.pattern;
}

}  // namespace
}  // namespace quorvex
