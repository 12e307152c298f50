#include "files/scopes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/paths.h"
#include "support/resolved_path.h"

namespace quorvex {

namespace {

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// Both forms of a run-time path (escaped so that it matches only itself), each followed by
// `suffix`.
std::vector<std::string> literal_patterns(std::string_view path, std::string_view suffix) {
  const std::string normalized = normalize_path(path);
  std::vector<std::string> out{glob_escape(normalized) + std::string(suffix)};
  auto add = [&](std::string form) {
    form += suffix;
    for (const auto& known : out)
      if (known == form) return;
    out.push_back(std::move(form));
  };
  if (auto canonical = canonical_leading_form(normalized, /*escape_resolved=*/true))
    add(std::move(*canonical));
  // A picked symbolic link is judged by the end of its chain, which the canonical form above
  // misses when the chain dangles (a save over a link to a file not written yet): the end it
  // has now is admitted too.
  if (auto resolution = resolve_path(normalized); resolution.path)
    add(glob_escape(normalize_path(resolution.path->judged())));
  return out;
}

// Both forms of a configured pattern: the wildcards stay as they are.
std::vector<std::string> configured_patterns(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    out.push_back(normalize_path(entry));
    if (auto canonical = canonical_leading_form(out.back(), /*escape_resolved=*/true);
        canonical && *canonical != out.back())
      out.push_back(*canonical);
  }
  return out;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::string out = absolute ? "/" : "";
  for (std::string_view part : path_components(path)) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  // (Returned rather than assigned: g++ 12 warns falsely about assigning a literal here.)
  if (out.empty()) return ".";
  return out;
}

std::optional<std::string> canonical_leading_form(std::string_view path, bool escape_resolved) {
  // 1. Try the whole path, then ever shorter leading parts, until one resolves.
  // 2. Append the parts after it unchanged.
  const bool absolute = !path.empty() && path.front() == '/';
  const std::vector<std::string_view> parts = path_components(path);
  for (std::size_t keep = parts.size() + 1; keep-- > 0;) {
    std::string leading = absolute ? "/" : "";
    for (std::size_t i = 0; i < keep; ++i) {
      if (!leading.empty() && leading.back() != '/') leading += '/';
      leading += parts[i];
    }
    if (leading.empty()) break;  // a relative path with no part that resolves
    auto resolved = real_path(leading);
    if (!resolved) continue;
    std::string out = escape_resolved ? glob_escape(*resolved) : *resolved;
    for (std::size_t i = keep; i < parts.size(); ++i) {
      if (out.back() != '/') out += '/';
      out += parts[i];
    }
    return out;
  }
  return std::nullopt;
}

std::string path_to_judge(std::string_view path) {
  // Where the whole chain of links ends, in canonical form. A path that cannot be resolved
  // (a folder on the way is missing or not searchable) is judged as written: nothing can be
  // opened through it, so the caller only learns whether to report the failure or a refusal.
  auto resolution = resolve_path(path);
  return normalize_path(resolution.path ? resolution.path->judged() : path);
}

void PatternSet::insert(const std::vector<std::string>& texts) {
  std::vector<GlobPattern> compiled;
  for (const auto& text : texts)
    if (auto pattern = GlobPattern::compile(text)) compiled.push_back(std::move(*pattern));
  std::lock_guard lock(mutex_);
  for (auto& pattern : compiled) {
    bool known = false;
    for (const auto& p : patterns_) known = known || p.text() == pattern.text();
    if (!known) patterns_.push_back(std::move(pattern));
  }
}

bool PatternSet::matches(std::string_view path) const {
  std::lock_guard lock(mutex_);
  for (const auto& pattern : patterns_)
    if (pattern.matches(path, options_)) return true;
  return false;
}

std::vector<std::string> PatternSet::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& pattern : patterns_) out.push_back(pattern.text());
  return out;
}

std::vector<std::string> file_patterns(std::string_view path) { return literal_patterns(path, ""); }

std::vector<std::string> directory_patterns(std::string_view path, bool recursive) {
  std::vector<std::string> out = literal_patterns(path, "");
  const std::size_t forms = out.size();
  for (std::size_t i = 0; i < forms; ++i) {
    // The root folder's entries are "/*", not "//*".
    std::string entries = out[i] == "/" ? "" : out[i];
    out.push_back(entries + (recursive ? "/**" : "/*"));
  }
  return out;
}

void GivenFiles::add(GivenFile file) {
  file.name = normalize_path(file.name);
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(file));
}

bool GivenFiles::admits(std::string_view written, const ResolvedPath& resolved) const {
  // The end of the chain as resolved now: a link given by the user that is later pointed
  // elsewhere leads to another file, which was never given.
  if (!resolved.status) return false;
  const std::string name = normalize_path(written);
  std::lock_guard lock(mutex_);
  for (const GivenFile& file : files_)
    if (file.name == name && file.device == resolved.status->st_dev &&
        file.inode == resolved.status->st_ino)
      return true;
  return false;
}

void FileCommandScope::allow_file(const std::filesystem::path& path) {
  allowed_.insert(file_patterns(path.native()));
}

void FileCommandScope::allow_directory(const std::filesystem::path& path, bool recursive) {
  allowed_.insert(directory_patterns(path.native(), recursive));
}

bool FileCommandScope::is_allowed(const std::filesystem::path& path) const {
  return allowed_.matches(path_to_judge(path.native()));
}

LocalMediaScope::LocalMediaScope(const std::vector<std::string>& allow,
                                 const std::vector<std::string>& deny, bool literal_leading_dot)
    : forbidden_(GlobOptions{kScopeOptions.case_sensitive, kScopeOptions.literal_separator,
                             literal_leading_dot}),
      allowed_(GlobOptions{kScopeOptions.case_sensitive, kScopeOptions.literal_separator,
                           literal_leading_dot}) {
  forbidden_.insert(configured_patterns(deny));
  allowed_.insert(configured_patterns(allow));
}

void LocalMediaScope::allow_file(const std::filesystem::path& path) {
  allowed_.insert(file_patterns(path.native()));
}

void LocalMediaScope::allow_directory(const std::filesystem::path& path, bool recursive) {
  allowed_.insert(directory_patterns(path.native(), recursive));
}

bool LocalMediaScope::is_allowed(const std::filesystem::path& path) const {
  return matches_judged(path_to_judge(path.native()));
}

bool LocalMediaScope::admits_given(std::string_view written, const ResolvedPath& resolved) const {
  if (forbidden_.matches(normalize_path(resolved.judged()))) return false;
  return given_.admits(written, resolved);
}

bool LocalMediaScope::matches_judged(std::string_view judged) const {
  // The forbidden set's lock, then the allowed set's: never both at once.
  if (forbidden_.matches(judged)) return false;
  return allowed_.matches(judged);
}

}  // namespace quorvex
