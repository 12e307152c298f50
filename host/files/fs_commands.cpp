// The "fs" commands and "resources|close": arguments read on the main thread, the path check,
// every disk access and the conversion of byte lists on a worker.
#include "bridge/command_table.h"
#include "files/file_access.h"
#include "files/path_check.h"
#include "files/scopes.h"
#include "media/converted_pictures.h"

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
    QUORVEX_TRY(value, field_bool(args, "options", object, name));
    if (value) *target = *value;
  }
  QUORVEX_TRY(bits, field_integer(args, "options", object, "mode", 0, UINT32_MAX));
  if (bits) mode = static_cast<std::uint32_t>(*bits & kModeBits);
  QUORVEX_TRY(base, field_integer(args, "options", object, "baseDir", 1, kLastBaseDirectory));
  base_dir = base;
  return {};
}

// The settings of a whole-file write from its `options` header: the defaults unless the
// header consists of tab and visible ASCII only and parses as a JSON object.
Result<WriteSettings> write_settings(std::optional<std::string_view> header, const Args& args) {
  WriteSettings s;
  if (!header) return s;
  for (char c : *header)
    if (c != '\t' && (c < 32 || c > 126)) return s;
  const Json object = Json::parse(*header, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return s;
  const Flag flags[] = {{"append", &s.append}, {"create", &s.create}, {"createNew", &s.create_new}};
  QUORVEX_CHECK(read_file_options(args, object, flags, s.mode, s.base_dir));
  return s;
}

Result<void> stat_command(CommandEnv& env, CommandCall&, const Args& args,
                          const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("path"));
  QUORVEX_TRY(options, args.optional("options"));
  static const Json kNone;
  QUORVEX_TRY(base_dir, field_integer(args, "options", options ? *options : kNone, "baseDir", 1,
                                      kLastBaseDirectory));
  QUORVEX_TRY(path, interpret_path(text, base_dir, *env.variables));
  reply_from_worker(
      env,
      [&env, path, admission]() -> Result<Json> {
        QUORVEX_TRY(target, resolve_checked(path, PathUse::Read, admission, *env.file_scope,
                                            *env.variables, metadata_failure));
        auto metadata = file_metadata(path, target);
        // The page reads a file's size before it shows the file (a picture opened from outside
        // comes this way): one the web view cannot decode is converted from now on.
        if (metadata) convert_ahead(path);
        return metadata;
      },
      reply);
  return {};
}

Result<void> write_file_command(CommandEnv& env, CommandCall& call, const Args& args,
                                const Admission& admission, const Reply& reply) {
  // 1. The path header, percent-encoded by the page.
  QUORVEX_TRY(decoded, decode_path_header(call.header("path")));
  // 2. The settings, or their defaults.
  QUORVEX_TRY(settings, write_settings(call.header("options"), args));
  QUORVEX_TRY(path, interpret_path(decoded, settings.base_dir, *env.variables));
  // 3. Path check, body, write: the body is judged before anything on disk changes.
  reply_from_worker(
      env,
      [&env, path, admission, settings, raw = call.raw_body,
       body = std::move(call.body)]() mutable -> Result<Json> {
        QUORVEX_TRY(target, resolve_checked(path, PathUse::Write, admission, *env.file_scope,
                                            *env.variables, open_failure));
        QUORVEX_TRY(bytes, write_body(raw, std::move(body)));
        QUORVEX_CHECK(write_whole_file(path, target, bytes, settings));
        return Json(nullptr);
      },
      reply);
  return {};
}

Result<OpenSettings> open_settings(const Args& args) {
  QUORVEX_TRY(options, args.optional("options"));
  static const Json kEmpty = Json::object();
  const Json& object = options ? *options : kEmpty;
  if (!object.is_object())
    return args.invalid("options",
                        "expected an object, found " + std::string(json_type_name(object)));
  OpenSettings s;
  const Flag flags[] = {{"read", &s.read},     {"write", &s.write},
                        {"append", &s.append}, {"truncate", &s.truncate},
                        {"create", &s.create}, {"createNew", &s.create_new}};
  QUORVEX_CHECK(read_file_options(args, object, flags, s.mode, s.base_dir));
  QUORVEX_TRY(custom, field_integer(args, "options", object, "customFlags", INT32_MIN, INT32_MAX));
  if (custom) s.custom_flags = static_cast<int>(*custom);
  return s;
}

Result<void> open_file_command(CommandEnv& env, CommandCall& call, const Args& args,
                               const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("path"));
  QUORVEX_TRY(settings, open_settings(args));
  QUORVEX_TRY(path, interpret_path(text, settings.base_dir, *env.variables));
  reply_from_worker(
      env,
      [&env, path, admission, settings, view = call.webview_label]() -> Result<Json> {
        // Opening to read only is reading; anything that may change the file is writing.
        const bool changes = settings.write || settings.append || settings.truncate ||
                             settings.create || settings.create_new;
        QUORVEX_TRY(target,
                    resolve_checked(path, changes ? PathUse::Write : PathUse::Read, admission,
                                    *env.file_scope, *env.variables, open_failure));
        // Refused before anything is opened or created; add() refuses again should several
        // opens race for the last place.
        if (env.held_files->full(view)) return fail(too_many_held_files());
        QUORVEX_TRY(handle, open_file(path, target, settings));
        QUORVEX_TRY(rid, env.held_files->add(view, std::move(handle)));
        return Json(rid);
      },
      reply);
  return {};
}

Result<std::uint64_t> resource_id(const Args& args) {
  QUORVEX_TRY(rid, args.required_integer("rid", 0, UINT32_MAX));
  return static_cast<std::uint64_t>(rid);
}

constexpr std::string_view kByteList = "expected an array of byte values from 0 to 255";

Result<void> write_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                           const Reply& reply) {
  QUORVEX_TRY(rid, resource_id(args));
  QUORVEX_TRY(data, args.required("data"));
  if (!data->is_array()) return args.invalid("data", kByteList);
  // The byte list may be millions of elements long: it is checked and turned into bytes on
  // the worker, which keeps its tree alive until then.
  reply_from_worker(
      env,
      [&env, rid, view = call.webview_label, data = args.keep(data),
       refusal = args.invalid("data", kByteList).message]() mutable -> Result<Json> {
        Bytes bytes;
        bytes.reserve(data->size());
        for (const auto& element : *data) {
          if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255)
            return fail(refusal);
          bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
        }
        // Let go of the tree here, so that a long list is freed on this thread too.
        data.reset();
        auto handle = env.held_files->find(view, rid);
        if (!handle) return fail(invalid_resource(rid));
        QUORVEX_TRY(written, handle->write(bytes));
        return Json(written);
      },
      reply);
  return {};
}

Result<void> close_command(CommandEnv& env, CommandCall& call, const Args& args, const Admission&,
                           const Reply& reply) {
  QUORVEX_TRY(rid, resource_id(args));
  auto handle = env.held_files->take(call.webview_label, rid);
  if (!handle) return fail(invalid_resource(rid));
  // The file closes when the last reference goes, which may wait for a write in progress.
  reply_from_worker(
      env,
      [handle = std::move(handle)]() mutable -> Result<Json> {
        handle.reset();
        return Json(nullptr);
      },
      reply);
  return {};
}

const CommandEntry kFsCommands[] = {
    // Granted with the fs group's defaults; this host offers no folders of its own to them.
    answers("read_dir", unsupported_command),
    answers("read_file", unsupported_command),
    listed("read"),
    starts("open", open_file_command),
    answers("read_text_file", unsupported_command),
    answers("read_text_file_lines", unsupported_command),
    answers("read_text_file_lines_next", unsupported_command),
    listed("seek"),
    starts("stat", stat_command),
    listed("lstat"),
    listed("fstat"),
    answers("exists", unsupported_command),
    listed("watch"),
    listed("unwatch"),
    listed("size"),
    answers("mkdir", unsupported_command),
    listed("create"),
    listed("copy_file"),
    listed("remove"),
    listed("rename"),
    listed("truncate"),
    listed("ftruncate"),
    starts("write", write_command),
    takes_body(starts("write_file", write_file_command)),
    listed("write_text_file"),
};

const CommandEntry kResourcesCommands[] = {
    in_default(starts("close", close_command)),
};

}  // namespace

const CommandGroup& fs_group() {
  static const CommandGroup group{"fs", "fs", kFsCommands};
  return group;
}

const CommandGroup& resources_group() {
  static const CommandGroup group{"core:resources", "resources", kResourcesCommands};
  return group;
}

}  // namespace quorvex
