#pragma once
// The current user's folders, by the variable names that scope patterns use ("$HOME", ...).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class PathVariables {
 public:
  // Reads HOME (or the account record), the XDG base and user folders, and places the
  // application's own folders under `identifier`.
  static PathVariables from_environment(std::string_view identifier);
  // For tests: a fixed table, names without the "$".
  explicit PathVariables(std::map<std::string, std::string> values) : values_(std::move(values)) {}

  // The folder of one variable, e.g. get("HOME").
  std::optional<std::string> get(std::string_view name) const;

  // Replaces a leading "$NAME" of a pattern by its folder. A pattern that names an unknown
  // or unresolvable variable yields nothing; one without a variable is returned as it is.
  std::optional<std::string> expand(std::string_view pattern) const;

  const std::map<std::string, std::string>& all() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace quorvex
