#include "scopes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace quorvex {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = end + 1;
  }
  return parts;
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Both forms of a run-time path (escaped so that it matches only itself), each followed by
// `suffix`.
std::vector<std::string> literal_patterns(std::string_view path, std::string_view suffix) {
  const std::string normalized = normalize_path(path);
  std::vector<std::string> out{glob_escape(normalized) + std::string(suffix)};
  if (auto canonical = canonical_leading_form(normalized, /*escape_resolved=*/true)) {
    std::string second = *canonical + std::string(suffix);
    if (second != out.front()) out.push_back(std::move(second));
  }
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
  for (std::string_view part : components(path)) {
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
  const std::vector<std::string_view> parts = components(path);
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

std::optional<std::string> path_to_judge(std::string_view path_view) {
  std::string path(path_view);
  // 1. A symbolic link is judged by the target stored in it. A relative target is relative
  //    to the link's folder, not to the process's working directory.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    auto target = read_link(path);
    if (!target) return std::nullopt;
    path = (!target->empty() && target->front() == '/') ? *target : parent_of(path) + "/" + *target;
  }
  // 2. An existing path is judged in its canonical form; a missing one as written.
  if (exists(path)) {
    auto canonical = real_path(path);
    if (!canonical) return std::nullopt;
    path = std::move(*canonical);
  }
  // 3. Normalized, as the patterns are.
  return normalize_path(path);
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

void FileCommandScope::allow_file(const std::filesystem::path& path) {
  allowed_.insert(file_patterns(path.native()));
}

void FileCommandScope::allow_directory(const std::filesystem::path& path, bool recursive) {
  allowed_.insert(directory_patterns(path.native(), recursive));
}

bool FileCommandScope::is_allowed(const std::filesystem::path& path) const {
  auto judged = path_to_judge(path.native());
  return judged && allowed_.matches(*judged);
}

LocalMediaScope::LocalMediaScope(std::vector<std::string> allow, std::vector<std::string> deny,
                                 bool literal_leading_dot)
    : forbidden_(GlobOptions{false, true, literal_leading_dot}),
      allowed_(GlobOptions{false, true, literal_leading_dot}) {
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
  auto judged = path_to_judge(path.native());
  if (!judged) return false;
  // The forbidden set's lock, then the allowed set's: never both at once.
  if (forbidden_.matches(*judged)) return false;
  return allowed_.matches(*judged);
}

}  // namespace quorvex
