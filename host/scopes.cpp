// TEAM NOTE (delete this line when you replace this file): read /work/TEAM_RULES.md first: hard rules, git, build trees, the E2E contract.
// Placeholder matching: exact paths and plain "/**" suffixes. The glob engine replaces it.
#include "scopes.h"

namespace quorvex {

static bool simple_match(const std::string& pattern, const std::string& path) {
  if (pattern.size() >= 3 && pattern.ends_with("/**"))
    return path.starts_with(pattern.substr(0, pattern.size() - 2));
  return pattern == path;
}

void FileCommandScope::allow_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  allowed_.push_back(path.string());
}
void FileCommandScope::allow_directory(const std::filesystem::path& path, bool) {
  std::lock_guard lock(mutex_);
  allowed_.push_back(path.string() + "/**");
}
bool FileCommandScope::is_allowed(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : allowed_)
    if (simple_match(p, path.string())) return true;
  return false;
}

LocalMediaScope::LocalMediaScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}
void LocalMediaScope::allow_file(const std::filesystem::path& path) {
  std::lock_guard lock(allow_mutex_);
  allow_.push_back(path.string());
}
void LocalMediaScope::allow_directory(const std::filesystem::path& path, bool) {
  std::lock_guard lock(allow_mutex_);
  allow_.push_back(path.string() + "/**");
}
bool LocalMediaScope::is_allowed(const std::filesystem::path& path) const {
  {
    std::lock_guard lock(deny_mutex_);
    for (const auto& p : deny_)
      if (simple_match(p, path.string())) return false;
  }
  std::lock_guard lock(allow_mutex_);
  for (const auto& p : allow_)
    if (simple_match(p, path.string())) return true;
  return false;
}

}  // namespace quorvex
