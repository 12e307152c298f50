#include "files/path_check.h"

#include "support/glob.h"
#include "support/http.h"
#include "support/paths.h"
#include "support/percent.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

constexpr std::string_view kTraversal =
    "cannot traverse directory, rewrite the path without the use of `../`";

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The scheme of an absolute URL, or nothing when the text is not one.
std::optional<std::string_view> url_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
  return text.substr(0, colon);
}

// The file path of a file URL with an empty or "localhost" host.
Result<std::string> file_url_path(std::string_view url, std::string_view scheme) {
  constexpr std::string_view kInvalid = "URL is not a valid path";
  if (!iequals(scheme, "file")) return fail(std::string(kInvalid));
  std::string_view rest = url.substr(scheme.size() + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return fail(std::string(kInvalid));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::string path = percent_decode(rest);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

bool matches_any(const std::vector<ScopeEntry>& entries, const std::string& path,
                 const PathVariables& variables) {
  for (const auto& entry : entries) {
    if (entry.key != "path") continue;
    // An entry whose variable the user does not have admits and refuses nothing.
    auto pattern = variables.expand(entry.pattern);
    if (pattern && glob_match(normalize_path(*pattern), path, FileCommandScope::kOptions))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> base_directory(std::int64_t number, const PathVariables& variables) {
  static constexpr const char* kNames[] = {
      "",         "AUDIO",  "CACHE",   "CONFIG",   "DATA", "LOCALDATA", "DOCUMENT", "DOWNLOAD",
      "PICTURE",  "PUBLIC", "VIDEO",   "RESOURCE", "TEMP", "APPCONFIG", "APPDATA",  "APPLOCALDATA",
      "APPCACHE", "APPLOG", "DESKTOP", "EXE",      "FONT", "HOME",      "RUNTIME",  "TEMPLATE"};
  static_assert(std::size(kNames) == kLastBaseDirectory + 1);
  if (number < 1 || number > kLastBaseDirectory) return std::nullopt;
  return variables.get(kNames[number]);
}

Result<std::string> decode_path_header(std::optional<std::string_view> header) {
  if (!header) return fail("missing file path");
  std::string decoded = percent_decode(*header);
  if (!is_valid_utf8(decoded)) return fail("path is not a valid UTF-8");
  return decoded;
}

Result<std::string> interpret_path(std::string_view text, std::optional<std::int64_t> base_dir,
                                   const PathVariables& variables) {
  std::string path;
  if (auto scheme = url_scheme(text); scheme && scheme->size() > 1) {
    auto from_url = file_url_path(text, *scheme);
    if (!from_url) return from_url;
    path = std::move(*from_url);
  } else {
    path = std::string(text);
  }
  if (has_dot_dot_component(path)) return fail(std::string(kTraversal));
  // A NUL would cut the path short where the system reads it: it names no file.
  if (path.find('\0') != std::string::npos) return fail("path must not contain a NUL character");
  if (base_dir && (path.empty() || path.front() != '/')) {
    auto base = base_directory(*base_dir, variables);
    if (!base) return fail("the base directory " + std::to_string(*base_dir) + " is not available");
    path = path.empty() ? *base : *base + "/" + path;
  }
  return path;
}

namespace {

Result<void> check_judged(const std::string& path, const std::string& judged,
                          const ResolvedPath* given, const Admission& admission,
                          const FileCommandScope& file_scope, const PathVariables& variables) {
  // 1. A deny entry of the granted scope refuses.
  auto denied = [&](const ScopeLists& s) { return matches_any(s.deny, judged, variables); };
  auto allowed = [&](const ScopeLists& s) { return matches_any(s.allow, judged, variables); };
  bool refuse = denied(admission.group_scope);
  for (const auto& s : admission.command_scopes) refuse = refuse || denied(s);
  if (refuse) return fail("forbidden path: " + path);
  // 2. An allow entry of the granted scope, or a path a dialog returned, admits; so does, for
  //    reading, the name a file was given from outside by, while it leads to that file.
  bool admit = allowed(admission.group_scope) || file_scope.matches_judged(judged) ||
               (given && file_scope.admits_given(path, *given));
  for (const auto& s : admission.command_scopes) admit = admit || allowed(s);
  if (!admit) return fail("forbidden path: " + path);
  return {};
}

}  // namespace

Result<ResolvedPath> resolve_checked(const std::string& path, PathUse use,
                                     const Admission& admission, const FileCommandScope& file_scope,
                                     const PathVariables& variables, PathFailure failure) {
  // 1. Where the path leads, with the folder that holds the end of its links held open.
  Resolution resolution = resolve_path(path);
  // 2. That end is what the scopes judge; a path that does not resolve is judged as written,
  //    so that a path outside every scope is refused whether or not it exists.
  const std::string judged =
      normalize_path(resolution.path ? resolution.path->judged() : std::string_view(path));
  const ResolvedPath* given = use == PathUse::Read && resolution.path ? &*resolution.path : nullptr;
  if (auto checked = check_judged(path, judged, given, admission, file_scope, variables); !checked)
    return fail(checked.error());
  if (!resolution.path) return fail(failure(path, resolution.error));
  return std::move(*resolution.path);
}

}  // namespace quorvex
