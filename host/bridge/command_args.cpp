// Reading a command's arguments: the JSON body parsed once, typed reads by key with the
// messages the page sees.
#include "bridge/command_args.h"

namespace quorvex {

// The default case takes in the signed, unsigned and floating-point kinds, which the page knows
// only as numbers.
std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "number";
  }
}

// Counts open brackets in one pass without building anything. Brackets inside strings don't count,
// and the escape flag keeps \" from ending a string early. With max_depth 2, [[1]] passes and
// [[[1]]] fails at its third bracket. Bytes of multi-byte UTF-8 characters are all above 0x7F, so
// they never match a bracket or quote.
bool nesting_within(std::span<const std::uint8_t> text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const std::uint8_t c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      // More closed than opened: not JSON, and the parser stops right there.
      if (--depth < 0) return true;
    }
  }
  return true;
}

// Bad input is not reported here but recorded in problem; Args::optional turns it into a message
// when a key is read. A command that reads no key is therefore not stopped by a malformed body.
ParsedArguments parse_arguments(const Bytes& body) {
  ParsedArguments parsed;
  try {
    // No body counts as an empty object, so each key reads as absent instead of as a JSON error.
    if (body.empty()) {
      parsed.tree = std::make_shared<Json>(Json::object());
      return parsed;
    }
    // The depth check runs before the parse, so a body nested too deeply is never built into a
    // tree.
    if (!nesting_within(body, kMaxArgumentDepth)) {
      parsed.problem = ParsedArguments::Problem::too_deep;
      parsed.tree = std::make_shared<Json>();
      return parsed;
    }
    parsed.tree = std::make_shared<Json>(
        Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false));
    // With exceptions off, a syntax error shows up only as a discarded value.
    if (parsed.tree->is_discarded()) parsed.problem = ParsedArguments::Problem::not_json;
  } catch (const std::exception&) {  // out of memory
    parsed.tree = std::make_shared<Json>();
    parsed.problem = ParsedArguments::Problem::not_json;
  }
  return parsed;
}

// Moving the tree out leaves arguments.problem intact for the next initializer. A null tree
// becomes an empty object, so body_ can be dereferenced without a check.
Args::Args(const CommandCall& call, std::string command, ParsedArguments arguments)
    : call_(call),
      command_(std::move(command)),
      body_(arguments.tree ? std::move(arguments.tree) : std::make_shared<Json>(Json::object())),
      problem_(arguments.problem) {}

// The typed readers and the field_ functions pass their reasons through here, so these messages
// all name the key and the command in the same form.
Error Args::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: " + std::string(reason));
}

// Success with a null pointer means "not given": the key is absent, its value is null, or the body
// is not an object, such as [1]. The payload and parse problems are checked first, since otherwise
// a broken body would look like missing keys. A non-null result points into the parsed tree and
// must not outlive it.
Result<const Json*> Args::optional(std::string_view key) const {
  if (call_.raw_body)
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  if (problem_ == ParsedArguments::Problem::not_json)
    return invalid(key, "the arguments are not valid JSON");
  if (problem_ == ParsedArguments::Problem::too_deep)
    return invalid(
        key, "the arguments nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
  if (!body_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = body_->find(std::string(key));
  if (it == body_->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

// Because optional treats null as absent, {"id": null} fails here as a missing key.
Result<const Json*> Args::required(std::string_view key) const {
  QUORVEX_TRY(value, optional(key));
  if (!value) return fail("command " + command_ + " missing required key " + std::string(key));
  return value;
}

namespace {

std::string expected(std::string_view what, const Json& found) {
  return "expected " + std::string(what) + ", found " + std::string(json_type_name(found));
}

// Reads a whole number in [min, max]; on failure, the reason.
Result<std::int64_t> as_integer(const Json& v, std::int64_t min, std::int64_t max) {
  const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // The parser stores non-negative literals as unsigned, and is_number_integer is true for those
  // too, so this test has to come first.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // Compared as unsigned, so that with a non-negative max a value like 18446744073709551615 is
    // refused instead of becoming -1 in the cast below.
    if (u > static_cast<std::uint64_t>(max)) return fail("expected " + range);
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < min || i > max) return fail("expected " + range);
    return i;
  }
  // Floating-point values end up here even when whole: 3.0 is refused with "found number".
  return fail(expected(range, v));
}

}  // namespace

Result<std::string> Args::required_string(std::string_view key) const {
  QUORVEX_TRY(v, required(key));
  if (!v->is_string()) return invalid(key, expected("a string", *v));
  return v->get<std::string>();
}

// An absent key is a success holding an empty optional; a value of the wrong type is an error, not
// a silent default.
Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  QUORVEX_TRY(v, optional(key));
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, expected("a string", *v));
  return std::optional<std::string>(v->get<std::string>());
}

// Only true and false count; 0, 1 and "true" are refused.
Result<std::optional<bool>> Args::optional_bool(std::string_view key) const {
  QUORVEX_TRY(v, optional(key));
  if (!v) return std::optional<bool>();
  if (!v->is_boolean()) return invalid(key, expected("a boolean", *v));
  return std::optional<bool>(v->get<bool>());
}

Result<std::int64_t> Args::required_integer(std::string_view key, std::int64_t min,
                                            std::int64_t max) const {
  QUORVEX_TRY(v, required(key));
  auto i = as_integer(*v, min, max);
  if (!i) return invalid(key, i.error());
  return *i;
}

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key, std::int64_t min,
                                                           std::int64_t max) const {
  QUORVEX_TRY(v, optional(key));
  if (!v) return std::optional<std::int64_t>();
  auto i = as_integer(*v, min, max);
  if (!i) return invalid(key, i.error());
  return std::optional<std::int64_t>(*i);
}

// Fields of an options object: absent and null are "not given"; the message names the
// argument key and says which field was wrong.
static const Json* field(const Json& object, std::string_view name) {
  // An object argument that is really another type has no fields, so each one reads as not given.
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// key names the argument that holds the object, name the field inside it. A number in `title` of
// `options` ends the message with "field `title`: expected a string, found number".
Result<std::optional<std::string>> field_string(const Args& args, std::string_view key,
                                                const Json& object, std::string_view name) {
  const Json* v = field(object, name);
  if (!v) return std::optional<std::string>();
  if (!v->is_string())
    return args.invalid(key, "field `" + std::string(name) + "`: " + expected("a string", *v));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> field_bool(const Args& args, std::string_view key, const Json& object,
                                       std::string_view name) {
  const Json* v = field(object, name);
  if (!v) return std::optional<bool>();
  if (!v->is_boolean())
    return args.invalid(key, "field `" + std::string(name) + "`: " + expected("a boolean", *v));
  return std::optional<bool>(v->get<bool>());
}

// as_integer knows neither key nor field, so its reason is wrapped with both here.
Result<std::optional<std::int64_t>> field_integer(const Args& args, std::string_view key,
                                                  const Json& object, std::string_view name,
                                                  std::int64_t min, std::int64_t max) {
  const Json* v = field(object, name);
  if (!v) return std::optional<std::int64_t>();
  auto i = as_integer(*v, min, max);
  if (!i) return args.invalid(key, "field `" + std::string(name) + "`: " + i.error());
  return std::optional<std::int64_t>(*i);
}

}  // namespace quorvex
