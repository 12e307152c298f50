// Dispatch: name → grant check → group handler; and the argument readers the handlers share.
#include <map>
#include <memory>
#include <utility>

#include "commands_args.h"
#include "support/command_name.h"

namespace quorvex {

std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  return find_header(headers, name);
}

// The result goes into error texts such as "expected a string, found array", so these names are
// what the caller of a command reads.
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
    // Signed, unsigned and floating-point values all land here: a refused 1.5 is reported as
    // "number", just as 7 would be.
    default:
      return "number";
  }
}

// The two figures are written out as text rather than computed, so they must be kept in step with
// what body_limit returns.
std::string body_too_large(std::string_view name, bool raw_body) {
  return "the body of command " + std::string(name) + " is too large: at most " +
         (raw_body ? "1 GiB of bytes" : "64 MiB of JSON") + " is taken";
}

// One pass with a counter, so the check itself neither recurses nor allocates. With max_depth 2,
// "[[1]]" passes and "[[[" fails at its third bracket. False means too deep and nothing else; true
// does not mean the text is valid, since bracket kinds are not matched against each other.
bool nesting_within(std::span<const std::uint8_t> text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const std::uint8_t c : text) {
    if (in_string) {
      // An escape covers exactly one byte. Without this flag, the escaped quote in "a\"[" would
      // seem to end the string, and the bracket after it would be counted as nesting.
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
  // Unclosed brackets and unfinished strings also end here; the parser is left to reject them.
  return true;
}

// Bad input is reported through `problem` instead of an exception, and each return path leaves
// `tree` non-null, so a caller can look at the tree before it looks at the problem.
ParsedArguments parse_arguments(const Bytes& body) {
  ParsedArguments parsed;
  try {
    // No body counts as an empty object: a command without arguments needs none, and a missing
    // required key is reported as missing rather than as broken JSON.
    if (body.empty()) {
      parsed.tree = std::make_shared<Json>(Json::object());
      return parsed;
    }
    // This has to come before the parse, so that text nested too deep is never built into a tree.
    if (!nesting_within(body, kMaxArgumentDepth)) {
      parsed.problem = ParsedArguments::Problem::too_deep;
      parsed.tree = std::make_shared<Json>();
      return parsed;
    }
    parsed.tree = std::make_shared<Json>(
        Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false));
    // With exceptions off, a syntax error comes back as a discarded value, which is turned into a
    // problem here.
    if (parsed.tree->is_discarded()) parsed.problem = ParsedArguments::Problem::not_json;
  } catch (const std::exception&) {  // out of memory
    parsed.tree = std::make_shared<Json>();
    parsed.problem = ParsedArguments::Problem::not_json;
  }
  return parsed;
}

// A null tree, which dispatch passes for bodies it does not parse, becomes an empty object, so
// body_ can be dereferenced without a check.
Args::Args(const CommandCall& call, std::string command, ParsedArguments arguments)
    : call_(call),
      command_(std::move(command)),
      body_(arguments.tree ? std::move(arguments.tree) : std::make_shared<Json>(Json::object())),
      problem_(arguments.problem) {}

// The field readers below use this too, passing the key of the whole argument and putting the
// field name in the reason.
Error Args::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: " + std::string(reason));
}

// There are three outcomes: an error, a null pointer for "not given", or a pointer to the value.
// The pointer leads into the tree held by body_ and is good only while that tree lives. A raw or
// unparsable body becomes an error only when a key is asked for, so a handler that reads no
// arguments is not stopped by it.
Result<const Json*> Args::optional(std::string_view key) const {
  if (call_.raw_body)
    return fail("command " + command_ + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  if (problem_ == ParsedArguments::Problem::not_json)
    return invalid(key, "the arguments are not valid JSON");
  if (problem_ == ParsedArguments::Problem::too_deep)
    return invalid(
        key, "the arguments nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
  // Valid JSON of another kind, such as [1], has no keys: optional arguments read as not given and
  // required ones as missing.
  if (!body_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = body_->find(std::string(key));
  if (it == body_->end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

// Builds on optional(), so an explicit null counts as missing here too. On success the pointer is
// never null, and callers dereference it directly.
Result<const Json*> Args::required(std::string_view key) const {
  auto value = optional(key);
  if (!value) return fail(value.error());
  if (!*value) return fail("command " + command_ + " missing required key " + std::string(key));
  return *value;
}

namespace {

std::string expected(std::string_view what, const Json& found) {
  return "expected " + std::string(what) + ", found " + std::string(json_type_name(found));
}

// Reads a whole number in [min, max]; on failure, the reason.
Result<std::int64_t> as_integer(const Json& v, std::int64_t min, std::int64_t max) {
  const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // Unsigned must be tested first: is_number_integer is true for unsigned values as well, and
  // reading one above the signed 64-bit maximum as signed would turn it negative.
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
  // Floating-point numbers end here even when whole: 3.0 is refused with "found number".
  return fail(expected(range, v));
}

}  // namespace

Result<std::string> Args::required_string(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return invalid(key, expected("a string", **v));
  return (*v)->get<std::string>();
}

// An empty optional means absent or null; a value of the wrong type is an error, not a silent
// default.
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
  auto i = as_integer(**v, min, max);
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
  // Anything but an object has no fields, so a caller may pass a null value to mean that no
  // options were given.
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

// A wrong baseDir inside options is reported under the key options, with a reason that starts with
// field `baseDir`, followed by the allowed range.
Result<std::optional<std::int64_t>> field_integer(const Args& args, std::string_view key,
                                                  const Json& object, std::string_view name,
                                                  std::int64_t min, std::int64_t max) {
  const Json* v = field(object, name);
  if (!v) return std::optional<std::int64_t>();
  auto i = as_integer(*v, min, max);
  if (!i) return args.invalid(key, "field `" + std::string(name) + "`: " + i.error());
  return std::optional<std::int64_t>(*i);
}

// The two callbacks share one result slot without a lock, so run_blocking must finish the first
// before it starts the second.
void reply_from_worker(CommandEnv& env, std::function<CommandReply()> work, ReplyFn reply) {
  auto result = std::make_shared<CommandReply>();
  env.services->run_blocking(
      [result, work = std::move(work)] {
        // A throwing `work` still fills the slot, so the second callback has a failure to deliver.
        try {
          *result = work();
        } catch (const std::exception& e) {
          *result = CommandReply::failure(std::string("the command failed: ") + e.what());
        }
      },
      [result, reply = std::move(reply)] { reply(std::move(*result)); });
}

// For commands that are listed but not implemented: they pass the grant check and the lookup, and
// so get a different answer from an unknown name.
void unsupported_command(CommandEnv&, CommandCall& call, const Args&, const Admission&,
                         ReplyFn reply) {
  reply(CommandReply::failure("command " + call.name + " is not supported by this host"));
}

namespace {

using Table = std::map<std::pair<std::string_view, std::string_view>, const CommandEntry*>;

// Built on the first call and unchanged afterwards. Keys and values refer to the entries
// themselves, so the listed arrays must last as long as the program.
const Table& command_table() {
  static const Table table = [] {
    Table t;
    for (auto list : {dialog_commands(), fs_commands(), other_commands(), video_commands()})
      for (const CommandEntry& entry : list) t[{entry.group, entry.command}] = &entry;
    return t;
  }();
  return table;
}

// A JSON body up to this size is parsed where it arrives: that takes microseconds, less than
// handing it to a worker and back.
constexpr std::size_t kInlineParseBytes = 16 * 1024;

// Runs the handler; an exception it lets out answers the call with an error.
void run_handler(CommandEnv& env, const CommandEntry& entry, CommandCall& call,
                 ParsedArguments arguments, const Admission& admission, const ReplyFn& reply) {
  try {
    // `args` ends with this call, so a handler that replies later must copy or keep what it still
    // needs from it.
    const Args args(call, std::string(entry.command), std::move(arguments));
    entry.run(env, call, args, admission, reply);
  } catch (const std::exception& e) {
    // If the handler had already replied before it threw, ReplyOnce drops this second answer.
    reply(CommandReply::failure(std::string("the command failed: ") + e.what()));
  }
}

// Makes sure the reply runs once at most, and that a call dropped without one still settles.
class ReplyOnce {
 public:
  explicit ReplyOnce(ReplyFn reply) : reply_(std::move(reply)) {}
  // Runs when the last copy of the reply function is gone; after a reply, reply_ is empty and
  // nothing happens.
  ~ReplyOnce() {
    if (reply_) reply_(CommandReply::failure("the command ended without an answer"));
  }
  void operator()(CommandReply r) {
    if (!reply_) return;
    ReplyFn fn = std::move(reply_);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly. This is
    // done before the call, so that a nested reply finds it empty.
    reply_ = nullptr;
    fn(std::move(r));
  }

 private:
  ReplyFn reply_;
};

}  // namespace

void dispatch(CommandEnv& env, CommandCall call, ReplyFn reply_fn) {
  // ReplyFn can be copied, so the once-only state sits behind a shared pointer that the copies
  // have in common.
  auto once = std::make_shared<ReplyOnce>(std::move(reply_fn));
  ReplyFn reply = [once](CommandReply r) { (*once)(std::move(r)); };

  // 1. A name without "plugin:" addresses the application's own commands: there are none.
  //    Otherwise "group|command".
  const std::string_view name = call.name;
  // `name` is a view of call.name and must not be used once `call` has been moved into the job
  // below.
  const auto parts = split_command_name(name);
  if (!parts) return reply(CommandReply::failure("Command " + call.name + " not found"));
  const auto [group, command] = *parts;
  // 2. The grant of the sending window, before anything of the command runs.
  auto admission =
      env.permissions->check(name, {call.window_label, call.webview_label, call.origin});
  // Refusing before the lookup means that a window without the grant is not told whether the
  // command exists.
  if (!admission) return reply(CommandReply::failure(admission.error()));
  // 3. The group's handler.
  const auto& table = command_table();
  auto it = table.find({group, command});
  if (it == table.end())
    return reply(CommandReply::failure("Command " + std::string(command) + " not found"));
  const CommandEntry& entry = *it->second;
  // 4. A body over its limit is refused before anything reads it.
  if (call.body.size() > body_limit(call.raw_body))
    return reply(CommandReply::failure(body_too_large(call.name, call.raw_body)));
  // 5. Arguments are read by the handler, which replies now or later. A large JSON body is
  //    parsed on a worker first, and its tree goes back to a worker to be freed, so the main
  //    thread only hands it on.
  if (call.raw_body || entry.takes_body)
    return run_handler(env, entry, call, {}, *admission, reply);
  // A body of exactly 16384 bytes is still parsed here; one byte more goes to a worker.
  if (call.body.size() <= kInlineParseBytes)
    return run_handler(env, entry, call, parse_arguments(call.body), *admission, reply);
  struct Job {
    CommandCall call;
    ParsedArguments arguments;
  };
  // Both callbacks need the call and its arguments, and it is the shared job that keeps them alive
  // between the two.
  auto job = std::make_shared<Job>(Job{std::move(call), {}});
  // `env` is captured by reference and must outlive each pending job; `entry` points into the
  // lasting command lists.
  env.services->run_blocking(
      [job] {
        job->arguments = parse_arguments(job->call.body);
        // Swapping with an empty buffer gives the memory back on the worker, where clear() would
        // keep the capacity. The handler then sees an empty body.
        Bytes().swap(job->call.body);
      },
      [&env, &entry, job, admission = std::move(*admission), reply] {
        // This extra reference must be taken before the arguments are moved on; otherwise the end
        // of `args` in run_handler could free a large tree on this thread.
        std::shared_ptr<Json> tree = job->arguments.tree;
        run_handler(env, entry, job->call, std::move(job->arguments), admission, reply);
        env.services->run_blocking([tree = std::move(tree)]() mutable { tree.reset(); }, [] {});
      });
}

}  // namespace quorvex
