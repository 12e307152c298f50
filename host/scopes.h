// TEAM NOTE (delete this line when you replace this file): read /work/TEAM_RULES.md first: hard rules, git, build trees, the E2E contract.
#pragma once
// The two sets of paths the page may reach: the file commands' scope and the local-media scope.
// Both only grow during a run.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex {

class FileCommandScope {
 public:
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);
  bool is_allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> allowed_;
};

class LocalMediaScope {
 public:
  // Patterns with their variables already resolved.
  LocalMediaScope(std::vector<std::string> allow, std::vector<std::string> deny);
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);
  bool is_allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex allow_mutex_;
  mutable std::mutex deny_mutex_;
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace quorvex
