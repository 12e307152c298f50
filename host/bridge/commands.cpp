// Dispatch: name → grant check → the registered group's handler → exactly one reply.
#include <memory>
#include <utility>

#include "bridge/command_table.h"
#include "support/command_name.h"

namespace quorvex {

std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  return find_header(headers, name);
}

std::string body_too_large(std::string_view name, bool raw_body) {
  return "the body of command " + std::string(name) + " is too large: at most " +
         (raw_body ? "1 GiB of bytes" : "64 MiB of JSON") + " is taken";
}

void Reply::operator()(CommandReply reply) const {
  ReplyFn fn;
  {
    std::lock_guard lock(state_->mutex);
    fn = std::exchange(state_->fn, nullptr);
  }
  if (fn) fn(std::move(reply));
}

Reply::State::~State() {
  if (fn) fn(CommandReply::failure("the command ended without an answer"));
}

namespace {

// A JSON body up to this size is parsed where it arrives: that takes microseconds, less than
// handing it to a worker and back.
constexpr std::size_t kInlineParseBytes = 16 * 1024;

// Runs the handler; a failure it returns, or an exception it lets out, answers the call.
void run_handler(CommandEnv& env, const CommandEntry& entry, CommandCall& call,
                 ParsedArguments arguments, const Admission& admission, const Reply& reply) {
  try {
    const Args args(call, std::string(entry.command), std::move(arguments));
    if (entry.run) return reply(CommandReply::from(entry.run(env, call, args, admission)));
    if (auto started = entry.start(env, call, args, admission, reply); !started)
      reply(CommandReply::failure(started.error()));
  } catch (const std::exception& e) {
    reply(CommandReply::failure(std::string("the command failed: ") + e.what()));
  }
}

}  // namespace

void dispatch(CommandEnv& env, CommandCall call, const Reply& reply) {
  // 1. A name without "plugin:" addresses the application's own commands: there are none.
  //    Otherwise "group|command".
  const std::string_view name = call.name;
  const auto parts = split_command_name(name);
  if (!parts) return reply(CommandReply::failure("Command " + call.name + " not found"));
  const auto [group, command] = *parts;
  // 2. The grant of the sending window, before anything of the command runs.
  auto admission =
      env.permissions->check(name, {call.window_label, call.webview_label, call.origin});
  if (!admission) return reply(CommandReply::failure(admission.error()));
  // 3. The handler, among the groups registered for this run.
  const CommandEntry* found = env.commands->find(group, command);
  if (!found || !found->served())
    return reply(CommandReply::failure("Command " + std::string(command) + " not found"));
  const CommandEntry& entry = *found;
  // 4. A body over its limit is refused before anything reads it.
  if (call.body.size() > body_limit(call.raw_body))
    return reply(CommandReply::failure(body_too_large(call.name, call.raw_body)));
  // 5. Arguments are read by the handler, which replies now or later. A large JSON body is
  //    parsed on a worker first, and its tree goes back to a worker to be freed, so the main
  //    thread only hands it on.
  if (call.raw_body || entry.takes_body)
    return run_handler(env, entry, call, {}, *admission, reply);
  if (call.body.size() <= kInlineParseBytes)
    return run_handler(env, entry, call, parse_arguments(call.body), *admission, reply);
  struct Job {
    CommandCall call;
    ParsedArguments arguments;
  };
  auto job = std::make_shared<Job>(Job{std::move(call), {}});
  env.services->run_blocking(
      [job] {
        job->arguments = parse_arguments(job->call.body);
        Bytes().swap(job->call.body);
      },
      [&env, &entry, job, admission = std::move(*admission), reply] {
        std::shared_ptr<Json> tree = job->arguments.tree;
        run_handler(env, entry, job->call, std::move(job->arguments), admission, reply);
        env.services->run_blocking([tree = std::move(tree)]() mutable { tree.reset(); }, [] {});
      });
}

}  // namespace quorvex
