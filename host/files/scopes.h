#pragma once
// The two sets of paths the page may reach: the file commands' scope and the local-media scope.
// Both only grow during a run. Each pattern set has its own lock, and no lock is held while
// the file system is asked anything.
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/glob.h"
#include "support/resolved_path.h"

namespace quorvex {

// Rebuilds a path from its components: repeated "/" and "." components drop out, ".." stays.
std::string normalize_path(std::string_view path);

// The path with its longest existing leading part resolved to its canonical real path, the
// rest appended unchanged; nothing when no leading part resolves. `escape` applies glob
// escaping to the resolved part only (the rest of a configured pattern holds its wildcards).
std::optional<std::string> canonical_leading_form(std::string_view path, bool escape_resolved);

// The form of a path that scopes judge: where its whole chain of symbolic links ends, as the
// canonical path of the folder that holds the end and the end's name (which need not exist),
// normalized. A path that does not resolve is judged as written. Whoever opens the path must
// open what resolve_path() found, not the name again.
std::string path_to_judge(std::string_view path);

// A set of glob patterns under one lock.
class PatternSet {
 public:
  explicit PatternSet(GlobOptions options) : options_(options) {}
  // An invalid pattern is skipped: it could match nothing anyway.
  void insert(const std::vector<std::string>& patterns);
  bool matches(std::string_view path) const;
  std::vector<std::string> texts() const;

 private:
  const GlobOptions options_;
  mutable std::mutex mutex_;
  std::vector<GlobPattern> patterns_;
};

// The patterns that admit one picked file: its escaped, normalized path and, when it differs,
// the same from its canonical form.
std::vector<std::string> file_patterns(std::string_view path);
// The patterns that admit a picked folder: the folder itself and its direct entries ("/*") or
// its whole subtree ("/**"), each in both forms.
std::vector<std::string> directory_patterns(std::string_view path, bool recursive);

// Scopes match names exactly as the file system does: on Linux "photo.png" and "PHOTO.PNG" are
// two files, and admitting one says nothing about the other.
inline constexpr GlobOptions kScopeOptions{/*case_sensitive=*/true, /*literal_separator=*/true,
                                           /*literal_leading_dot=*/true};

// A file given to the application from outside (its command line, a file manager's "Open
// With", a second launch): the name it was given by, normalized, and the file that name led to
// then.
struct GivenFile {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

// Given files are readable through the name they were given, as the file that name led to
// when they were given, and never writable: a link given this way admits neither its
// target's own name nor whatever it is pointed at later.
class GivenFiles {
 public:
  void add(GivenFile file);
  // Whether `written` (a path as the page names it) is a given name and `resolved`, where it
  // leads now, is still the file it led to.
  bool admits(std::string_view written, const ResolvedPath& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::vector<GivenFile> files_;
};

// The paths that the file commands accept beyond the granted scope: only what the dialogs add,
// and for reading the files given from outside.
class FileCommandScope {
 public:
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);
  // Judges the path (symbolic link target, canonical form) and matches it.
  bool is_allowed(const std::filesystem::path& path) const;
  // Matches a path already in the form path_to_judge() gives.
  bool matches_judged(std::string_view judged) const { return allowed_.matches(judged); }
  std::vector<std::string> patterns() const { return allowed_.texts(); }

  // Admits a given file for reading only.
  void allow_given_file(GivenFile file) { given_.add(std::move(file)); }
  // Whether `written`, which led to `resolved`, may be read as a given file.
  bool admits_given(std::string_view written, const ResolvedPath& resolved) const {
    return given_.admits(written, resolved);
  }

  static constexpr GlobOptions kOptions = kScopeOptions;

 private:
  PatternSet allowed_{kOptions};
  GivenFiles given_;
};

// The paths that local-media URLs may serve: configured patterns plus the dialogs' paths.
class LocalMediaScope {
 public:
  // Patterns with their variables already resolved (an entry whose variable did not resolve
  // is left out by the caller). Each is normalized and also added in its canonical form.
  LocalMediaScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                  bool literal_leading_dot = true);
  void allow_file(const std::filesystem::path& path);
  void allow_directory(const std::filesystem::path& path, bool recursive);
  bool is_allowed(const std::filesystem::path& path) const;
  // Matches a path already in the form path_to_judge() gives.
  bool matches_judged(std::string_view judged) const;
  std::vector<std::string> allowed_patterns() const { return allowed_.texts(); }

  // Admits a given file (local media is only ever read).
  void allow_given_file(GivenFile file) { given_.add(std::move(file)); }
  // Whether `written`, which led to `resolved`, is a given file that no deny pattern refuses.
  bool admits_given(std::string_view written, const ResolvedPath& resolved) const;

 private:
  PatternSet forbidden_;
  PatternSet allowed_;
  GivenFiles given_;
};

}  // namespace quorvex
