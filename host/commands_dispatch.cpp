// Dispatch: name → grant check → group handler; and the argument readers the handlers share.
#include <map>
#include <memory>
#include <utility>

#include "commands_args.h"

namespace quorvex {

std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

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

Args::Args(const CommandCall& call, std::string command)
    : call_(call), command_(std::move(command)) {
  if (call.raw_body) return;
  if (call.body.empty()) {
    body_ = Json::object();
    return;
  }
  body_ = Json::parse(call.body.begin(), call.body.end(), nullptr, /*allow_exceptions=*/false);
  body_ok_ = !body_.is_discarded();
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: " + std::string(reason));
}

Result<std::optional<Json>> Args::optional(std::string_view key) const {
  if (call_.raw_body)
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  if (!body_ok_) return invalid(key, "the arguments are not valid JSON");
  if (!body_.is_object()) return std::optional<Json>();
  auto it = body_.find(std::string(key));
  if (it == body_.end() || it->is_null()) return std::optional<Json>();
  return std::optional<Json>(*it);
}

Result<Json> Args::required(std::string_view key) const {
  auto value = optional(key);
  if (!value) return fail(value.error());
  if (!*value) return fail("command " + command_ + " missing required key " + std::string(key));
  return std::move(**value);
}

namespace {

std::string expected(std::string_view what, const Json& found) {
  return "expected " + std::string(what) + ", found " + std::string(json_type_name(found));
}

// Reads a whole number in [min, max]; on failure, the reason.
Result<std::int64_t> as_integer(const Json& v, std::int64_t min, std::int64_t max) {
  const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) return fail("expected " + range);
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < min || i > max) return fail("expected " + range);
    return i;
  }
  return fail(expected(range, v));
}

}  // namespace

Result<std::string> Args::required_string(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!v->is_string()) return invalid(key, expected("a string", *v));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return invalid(key, expected("a string", **v));
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::optional<bool>> Args::optional_bool(std::string_view key) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<bool>();
  if (!(*v)->is_boolean()) return invalid(key, expected("a boolean", **v));
  return std::optional<bool>((*v)->get<bool>());
}

Result<std::int64_t> Args::required_integer(std::string_view key, std::int64_t min,
                                            std::int64_t max) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  auto i = as_integer(*v, min, max);
  if (!i) return invalid(key, i.error());
  return *i;
}

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key, std::int64_t min,
                                                           std::int64_t max) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<std::int64_t>();
  auto i = as_integer(**v, min, max);
  if (!i) return invalid(key, i.error());
  return std::optional<std::int64_t>(*i);
}

// Fields of an options object: absent and null are "not given"; the message names the
// argument key and says which field was wrong.
static const Json* field(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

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

Result<std::optional<std::int64_t>> field_integer(const Args& args, std::string_view key,
                                                  const Json& object, std::string_view name,
                                                  std::int64_t min, std::int64_t max) {
  const Json* v = field(object, name);
  if (!v) return std::optional<std::int64_t>();
  auto i = as_integer(*v, min, max);
  if (!i) return args.invalid(key, "field `" + std::string(name) + "`: " + i.error());
  return std::optional<std::int64_t>(*i);
}

void reply_from_worker(CommandEnv& env, std::function<CommandReply()> work, ReplyFn reply) {
  auto result = std::make_shared<CommandReply>();
  env.services->run_blocking([result, work = std::move(work)] { *result = work(); },
                             [result, reply = std::move(reply)] { reply(std::move(*result)); });
}

void unsupported_command(CommandEnv&, CommandCall& call, const Args&, const Admission&,
                         ReplyFn reply) {
  reply(CommandReply::failure("command " + call.name + " is not supported by this host"));
}

namespace {

using Table = std::map<std::pair<std::string_view, std::string_view>, Handler>;

const Table& command_table() {
  static const Table table = [] {
    Table t;
    for (auto list : {dialog_commands(), fs_commands(), other_commands(), video_commands()})
      for (const CommandEntry& entry : list) t[{entry.group, entry.command}] = entry.run;
    return t;
  }();
  return table;
}

// Makes sure the reply runs once at most, and that a call dropped without one still settles.
class ReplyOnce {
 public:
  explicit ReplyOnce(ReplyFn reply) : reply_(std::move(reply)) {}
  ~ReplyOnce() {
    if (reply_) reply_(CommandReply::failure("the command ended without an answer"));
  }
  void operator()(CommandReply r) {
    if (!reply_) return;
    ReplyFn fn = std::move(reply_);
    reply_ = nullptr;
    fn(std::move(r));
  }

 private:
  ReplyFn reply_;
};

}  // namespace

void dispatch(CommandEnv& env, CommandCall call, ReplyFn reply_fn) {
  auto once = std::make_shared<ReplyOnce>(std::move(reply_fn));
  ReplyFn reply = [once](CommandReply r) { (*once)(std::move(r)); };

  // 1. A name without "plugin:" addresses the application's own commands: there are none.
  constexpr std::string_view kPrefix = "plugin:";
  const std::string_view name = call.name;
  if (!name.starts_with(kPrefix))
    return reply(CommandReply::failure("Command " + call.name + " not found"));
  // 2. "group|command".
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string_view group = rest.substr(0, bar);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  // 3. The grant of the sending window, before anything of the command runs.
  auto admission =
      env.permissions->check(name, {call.window_label, call.webview_label, call.origin});
  if (!admission) return reply(CommandReply::failure(admission.error()));
  // 4. The group's handler.
  const auto& table = command_table();
  auto it = table.find({group, command});
  if (it == table.end())
    return reply(CommandReply::failure("Command " + std::string(command) + " not found"));
  // 5. Arguments are read by the handler, which replies now or later.
  const Args args(call, std::string(command));
  it->second(env, call, args, *admission, std::move(reply));
}

}  // namespace quorvex
