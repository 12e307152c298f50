#pragma once
// The name under which the page calls a command of a group: "plugin:" + group + "|" + command.
#include <optional>
#include <string_view>

namespace quorvex {

struct CommandName {
  std::string_view group;
  std::string_view command;  // empty when the name has no "|"
};

// The group and command of a "plugin:" name; nothing for any other name.
inline std::optional<CommandName> split_command_name(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return CommandName{rest, {}};
  return CommandName{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace quorvex
