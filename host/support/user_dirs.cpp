/*
 * Builds a table of folder variables from the environment, the account record and user-dirs.dirs,
 * and answers lookups from that table alone. The home folder has to come first because the
 * fallbacks hang off it, and the config base has to be known before user-dirs.dirs can be read
 * from it. A variable left out of the table makes get, and so expand, yield nothing for it. The
 * folders are composed as text, without a check that they exist.
 */
#include "support/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/paths.h"
#include "support/platform.h"
#include "support/regular_file.h"

namespace quorvex {

static std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

static std::string home_folder() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  // An empty HOME counts as unset and leads here. The returned string is a copy, which matters
  // because a later getpwuid call may overwrite the record.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
static std::string xdg_base(const char* variable, const std::string& home, const char* fallback) {
  std::string value = env_or_empty(variable);
  // A relative value is ignored like a missing one, since its meaning would change with the
  // working folder.
  if (!value.empty() && value.front() == '/') return value;
  return home + "/" + fallback;
}

// The most of user-dirs.dirs that is read: a dozen lines of folder names, with room to spare.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// Reads the user folders that xdg-user-dirs records in user-dirs.dirs, as GLib does. Read at
// start-up: a FIFO or a device in its place is ignored (with a warning) rather than waited on.
static std::map<std::string, std::string> read_user_dirs(const std::string& config,
                                                         const std::string& home) {
  std::map<std::string, std::string> dirs;
  const std::string file = config + "/user-dirs.dirs";
  auto text = read_small_file(file, kMaxUserDirsBytes);
  if (!text) std::fprintf(stderr, "quorvex: ignoring %s: %s\n", file.c_str(), text.error().c_str());
  // Two layers are tested: the Result fails when the file is unusable, the optional inside is
  // empty when there is no file. Both give an empty map, so the callers' fallbacks apply.
  if (!text || !*text) return dirs;
  std::istringstream in(**text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (line.rfind("XDG_", 0) != 0 || eq == std::string::npos) continue;
    // XDG_MUSIC_DIR="$HOME/Music" gives MUSIC_DIR here and MUSIC once the suffix is cut. The
    // prefix tested above holds no equals sign, so eq is at least 4 and the subtraction cannot
    // wrap.
    std::string key = line.substr(4, eq - 4);
    if (key.size() > 4 && key.ends_with("_DIR")) key.resize(key.size() - 4);
    std::string value = line.substr(eq + 1);
    // The size test must come first: a lone quote is both front and back, and removing two
    // characters from it would wrap the length.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      value.replace(0, 5, home);
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    // A folder that points at home itself means the folder is switched off.
    if (value == home || value == home + "/") continue;
    // When a key appears twice, the later line wins.
    dirs[key] = value;
  }
  return dirs;
}

PathVariables PathVariables::from_environment(std::string_view identifier) {
  std::map<std::string, std::string> v;
  const std::string home = home_folder();
  // Without a home the table stays empty, TEMP and RESOURCE included, so expand refuses every
  // pattern that starts with "$".
  if (home.empty()) return PathVariables(std::move(v));
  const std::string id(identifier);
  const std::string config = xdg_base("XDG_CONFIG_HOME", home, ".config");
  const std::string data = xdg_base("XDG_DATA_HOME", home, ".local/share");
  const std::string cache = xdg_base("XDG_CACHE_HOME", home, ".cache");
  const auto user_dirs = read_user_dirs(config, home);
  auto user_dir = [&](const char* key, const char* fallback) {
    auto it = user_dirs.find(key);
    return it != user_dirs.end() ? it->second : home + "/" + fallback;
  };

  v["HOME"] = home;
  // The keys of user-dirs.dirs and the variable names differ in places: DOCUMENTS in the file
  // fills DOCUMENT here.
  v["DESKTOP"] = user_dir("DESKTOP", "Desktop");
  v["DOCUMENT"] = user_dir("DOCUMENTS", "Documents");
  v["DOWNLOAD"] = user_dir("DOWNLOAD", "Downloads");
  v["PICTURE"] = user_dir("PICTURES", "Pictures");
  v["VIDEO"] = user_dir("VIDEOS", "Movies");
  v["AUDIO"] = user_dir("MUSIC", "Music");
  v["PUBLIC"] = user_dir("PUBLICSHARE", "Public");
  v["TEMPLATE"] = user_dir("TEMPLATES", "Templates");
  v["CONFIG"] = config;
  v["DATA"] = data;
  v["LOCALDATA"] = data;
  v["CACHE"] = cache;
  v["FONT"] = data + "/fonts";
  v["EXE"] = home + "/.local/bin";
  v["APPCONFIG"] = config + "/" + id;
  v["APPDATA"] = data + "/" + id;
  v["APPLOCALDATA"] = data + "/" + id;
  v["APPCACHE"] = cache + "/" + id;
  v["APPLOG"] = data + "/" + id + "/logs";
  v["LOG"] = v["APPLOG"];
  std::string tmp = env_or_empty("TMPDIR");
  v["TEMP"] = (!tmp.empty() && tmp.front() == '/') ? tmp : "/tmp";
  // There is no default for RUNTIME: when the environment lacks it the entry is left out, and
  // patterns that use it do not expand.
  if (std::string runtime = env_or_empty("XDG_RUNTIME_DIR"); !runtime.empty())
    v["RUNTIME"] = runtime;
  if (auto exe = platform::executable_path())
    if (auto folder = parent_folder(*exe)) v["RESOURCE"] = std::string(*folder);
  return PathVariables(std::move(v));
}

std::optional<std::string> PathVariables::get(std::string_view name) const {
  // The map compares std::string keys only, hence the temporary copy of the name.
  auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> PathVariables::expand(std::string_view pattern) const {
  if (pattern.empty() || pattern.front() != '$') return std::string(pattern);
  std::size_t end = pattern.find('/');
  // In "$DATA/a.txt" the slash is at 5, so the name is the 4 characters after the "$" and "/a.txt"
  // is appended to the folder. Without a slash the whole rest is the name.
  std::string_view name = pattern.substr(1, end == std::string_view::npos ? end : end - 1);
  auto folder = get(name);
  if (!folder) return std::nullopt;
  return *folder + std::string(end == std::string_view::npos ? "" : pattern.substr(end));
}

}  // namespace quorvex
