#pragma once
// Reading a command's arguments by key, with the messages the page sees when one is missing
// or malformed.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bridge/commands.h"

namespace quorvex {

// Deeper nesting than any command's arguments need is refused before a tree is built: code
// that walks a tree recursively (copying, printing) must never meet a deep one.
inline constexpr int kMaxArgumentDepth = 128;

// A JSON body turned into a tree, once. Large bodies are parsed on a worker.
struct ParsedArguments {
  enum class Problem { none, not_json, too_deep };
  std::shared_ptr<Json> tree;  // an empty object when there was no body to read
  Problem problem = Problem::none;
};

// Parses a command's JSON body; an empty body is an empty object. Never throws.
ParsedArguments parse_arguments(const Bytes& body);

// Whether no array or object in `text` sits deeper than `max_depth` (brackets inside strings
// do not count). Text that closes more than it opened is not JSON; the parser refuses it.
bool nesting_within(std::span<const std::uint8_t> text, int max_depth);

class Args {
 public:
  // `command` is the command part of the name ("stat"), as the messages spell it.
  Args(const CommandCall& call, std::string command, ParsedArguments arguments);

  const std::string& command() const { return command_; }

  // The value of a key that must be given (null counts as absent). The pointer is valid as
  // long as this object (or a `keep` of it) lives; nothing is copied.
  Result<const Json*> required(std::string_view key) const;
  // The value of a key that may be absent or null; nullptr when it is.
  Result<const Json*> optional(std::string_view key) const;
  // Keeps the tree that `value` belongs to alive, for work that reads it after the handler
  // returned (on a worker).
  std::shared_ptr<const Json> keep(const Json* value) const { return {body_, value}; }

  Result<std::string> required_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  // A whole number in [min, max].
  Result<std::int64_t> required_integer(std::string_view key, std::int64_t min,
                                        std::int64_t max) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key, std::int64_t min,
                                                       std::int64_t max) const;

  // "invalid args `key` for command `command`: reason"
  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  const CommandCall& call_;
  std::string command_;
  std::shared_ptr<Json> body_;
  ParsedArguments::Problem problem_;
};

// Reads a typed field of an options object, with the same message shape for its errors.
Result<std::optional<std::string>> field_string(const Args& args, std::string_view key,
                                                const Json& object, std::string_view field);
Result<std::optional<bool>> field_bool(const Args& args, std::string_view key, const Json& object,
                                       std::string_view field);
Result<std::optional<std::int64_t>> field_integer(const Args& args, std::string_view key,
                                                  const Json& object, std::string_view field,
                                                  std::int64_t min, std::int64_t max);

// The JSON type name the messages use.
std::string_view json_type_name(const Json& value);

}  // namespace quorvex
