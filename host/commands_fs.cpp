// The "fs" commands and "resources|close": arguments read on the main thread, the path check,
// every disk access and the conversion of byte lists on a worker.
#include "commands_fs.h"

#include "commands_paths.h"
#include "scopes.h"
#include "support/percent.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

// Permission bits only: a page never sets set-user-id, set-group-id or sticky bits.
constexpr std::int64_t kModeBits = 0777;

using Flag = std::pair<const char*, bool*>;

// What the two ways of opening a file share in their options object: boolean flags, the
// permission bits of a new file and the base directory.
Result<void> read_file_options(const Args& args, const Json& object, std::span<const Flag> flags,
                               std::uint32_t& mode, std::optional<std::int64_t>& base_dir) {
  for (auto [name, target] : flags) {
    auto value = field_bool(args, "options", object, name);
    if (!value) return fail(value.error());
    if (*value) *target = **value;
  }
  auto bits = field_integer(args, "options", object, "mode", 0, UINT32_MAX);
  if (!bits) return fail(bits.error());
  if (*bits) mode = static_cast<std::uint32_t>(**bits & kModeBits);
  auto base = field_integer(args, "options", object, "baseDir", 1, kLastBaseDirectory);
  if (!base) return fail(base.error());
  base_dir = *base;
  return {};
}

void stat_command(CommandEnv& env, CommandCall&, const Args& args, const Admission& admission,
                  ReplyFn reply) {
  auto text = args.required_string("path");
  if (!text) return reply(CommandReply::failure(text.error()));
  auto options = args.optional("options");
  if (!options) return reply(CommandReply::failure(options.error()));
  static const Json kNone;
  auto base_dir = field_integer(args, "options", *options ? **options : kNone, "baseDir", 1,
                                kLastBaseDirectory);
  if (!base_dir) return reply(CommandReply::failure(base_dir.error()));
  auto path = interpret_path(*text, *base_dir, *env.variables);
  if (!path) return reply(CommandReply::failure(path.error()));
  reply_from_worker(
      env,
      [&env, path = *path, admission]() {
        auto target =
            resolve_checked(path, admission, *env.file_scope, *env.variables, metadata_failure);
        if (!target) return CommandReply::failure(target.error());
        return CommandReply::from(file_metadata(path, *target));
      },
      std::move(reply));
}

void write_file_command(CommandEnv& env, CommandCall& call, const Args& args,
                        const Admission& admission, ReplyFn reply) {
  // 1. The path header, percent-encoded by the page.
  auto header = call.header("path");
  if (!header) return reply(CommandReply::failure("missing file path"));
  const std::string decoded = percent_decode(*header);
  if (!is_valid_utf8(decoded)) return reply(CommandReply::failure("path is not a valid UTF-8"));
  // 2. The settings, or their defaults.
  auto settings = write_settings(call.header("options"), args);
  if (!settings) return reply(CommandReply::failure(settings.error()));
  auto path = interpret_path(decoded, settings->base_dir, *env.variables);
  if (!path) return reply(CommandReply::failure(path.error()));
  // 3. Path check, body, write: the body is judged before anything on disk changes.
  reply_from_worker(
      env,
      [&env, path = *path, admission, settings = *settings, raw = call.raw_body,
       body = std::move(call.body)]() mutable {
        auto target =
            resolve_checked(path, admission, *env.file_scope, *env.variables, open_failure);
        if (!target) return CommandReply::failure(target.error());
        auto bytes = write_body(raw, std::move(body));
        if (!bytes) return CommandReply::failure(bytes.error());
        if (auto written = write_whole_file(path, *target, *bytes, settings); !written)
          return CommandReply::failure(written.error());
        return CommandReply::success(nullptr);
      },
      std::move(reply));
}

Result<OpenSettings> open_settings(const Args& args) {
  auto options = args.optional("options");
  if (!options) return fail(options.error());
  static const Json kEmpty = Json::object();
  const Json& object = *options ? **options : kEmpty;
  if (!object.is_object())
    return args.invalid("options",
                        "expected an object, found " + std::string(json_type_name(object)));
  OpenSettings s;
  const Flag flags[] = {{"read", &s.read},     {"write", &s.write},
                        {"append", &s.append}, {"truncate", &s.truncate},
                        {"create", &s.create}, {"createNew", &s.create_new}};
  if (auto read = read_file_options(args, object, flags, s.mode, s.base_dir); !read)
    return fail(read.error());
  auto custom = field_integer(args, "options", object, "customFlags", INT32_MIN, INT32_MAX);
  if (!custom) return fail(custom.error());
  if (*custom) s.custom_flags = static_cast<int>(**custom);
  return s;
}

void open_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission& admission,
                  ReplyFn reply) {
  auto text = args.required_string("path");
  if (!text) return reply(CommandReply::failure(text.error()));
  auto settings = open_settings(args);
  if (!settings) return reply(CommandReply::failure(settings.error()));
  auto path = interpret_path(*text, settings->base_dir, *env.variables);
  if (!path) return reply(CommandReply::failure(path.error()));
  reply_from_worker(
      env,
      [&env, path = *path, admission, settings = *settings, view = call.webview_label]() {
        auto target =
            resolve_checked(path, admission, *env.file_scope, *env.variables, open_failure);
        if (!target) return CommandReply::failure(target.error());
        // Refused before anything is opened or created; add() refuses again should several
        // opens race for the last place.
        if (env.resources->full(view)) return CommandReply::failure(too_many_held_files());
        auto handle = open_file(path, *target, settings);
        if (!handle) return CommandReply::failure(handle.error());
        return CommandReply::from(env.resources->add(view, std::move(*handle)));
      },
      std::move(reply));
}

Result<std::uint64_t> resource_id(const Args& args) {
  auto rid = args.required_integer("rid", 0, UINT32_MAX);
  if (!rid) return fail(rid.error());
  return static_cast<std::uint64_t>(*rid);
}

constexpr std::string_view kByteList = "expected an array of byte values from 0 to 255";

void write_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                   ReplyFn reply) {
  auto rid = resource_id(args);
  if (!rid) return reply(CommandReply::failure(rid.error()));
  auto data = args.required("data");
  if (!data) return reply(CommandReply::failure(data.error()));
  if (!(*data)->is_array())
    return reply(CommandReply::failure(args.invalid("data", kByteList).message));
  // The byte list may be millions of elements long: it is checked and turned into bytes on
  // the worker, which keeps its tree alive until then.
  reply_from_worker(
      env,
      [&env, rid = *rid, view = call.webview_label, data = args.keep(*data),
       refusal = args.invalid("data", kByteList).message]() mutable {
        Bytes bytes;
        bytes.reserve(data->size());
        for (const auto& element : *data) {
          if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255)
            return CommandReply::failure(refusal);
          bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
        }
        // Let go of the tree here, so that a long list is freed on this thread too.
        data.reset();
        auto handle = env.resources->find(view, rid);
        if (!handle) return CommandReply::failure(invalid_resource(rid));
        return CommandReply::from(handle->write(bytes));
      },
      std::move(reply));
}

void close_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                   ReplyFn reply) {
  auto rid = resource_id(args);
  if (!rid) return reply(CommandReply::failure(rid.error()));
  auto handle = env.resources->take(call.webview_label, *rid);
  if (!handle) return reply(CommandReply::failure(invalid_resource(*rid)));
  // The file closes when the last reference goes, which may wait for a write in progress.
  reply_from_worker(
      env,
      [handle = std::move(handle)]() mutable {
        handle.reset();
        return CommandReply::success(nullptr);
      },
      std::move(reply));
}

const CommandEntry kFsCommands[] = {
    {"fs", "stat", stat_command},
    {"fs", "write_file", write_file_command, /*takes_body=*/true},
    {"fs", "open", open_command},
    {"fs", "write", write_command},
    {"resources", "close", close_command},
    // Granted with the fs group's defaults; this host offers no folders of its own to them.
    {"fs", "exists", unsupported_command},
    {"fs", "mkdir", unsupported_command},
    {"fs", "read_dir", unsupported_command},
    {"fs", "read_file", unsupported_command},
    {"fs", "read_text_file", unsupported_command},
    {"fs", "read_text_file_lines", unsupported_command},
    {"fs", "read_text_file_lines_next", unsupported_command},
};

}  // namespace

Result<WriteSettings> write_settings(std::optional<std::string_view> header, const Args& args) {
  WriteSettings s;
  if (!header) return s;
  for (char c : *header)
    if (c != '\t' && (c < 32 || c > 126)) return s;
  const Json object = Json::parse(*header, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return s;
  const Flag flags[] = {{"append", &s.append}, {"create", &s.create}, {"createNew", &s.create_new}};
  if (auto read = read_file_options(args, object, flags, s.mode, s.base_dir); !read)
    return fail(read.error());
  return s;
}

std::span<const CommandEntry> fs_commands() { return kFsCommands; }

}  // namespace quorvex
