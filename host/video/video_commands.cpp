// The "video" commands: the page names the video it has chosen, and asks for that video with
// its caption layer burnt in, saved where the save dialog said.
//
//   set_source {source: null | {path} | {name, size}}
//     null: no video is chosen (an image, or nothing). {path}: a video picked in the open
//     dialog, which must have put it in the file scope. {name, size}: a video dropped on the
//     window, found among the files the host handed to the page.
//   export (raw body: the caption layer, or the timed layers, as video/caption_layer.h describes
//   them; header `path`:
//   the destination, percent-encoded)
//     The destination must be a path the save dialog returned; the source is the window's
//     chosen video. Answers null once the file is in place.
#include "bridge/command_table.h"
#include "files/path_check.h"
#include "video/video_sources.h"

namespace quorvex {

namespace {

constexpr std::string_view kSourceShape =
    "expected null, {path: string} or {name: string, size: number}";

Result<void> set_source_command(CommandEnv& env, CommandCall& call, const Args& args,
                                const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(source, args.optional("source"));
  const std::string window = call.window_label;
  if (!source) {
    env.videos->select(window, std::nullopt);
    reply(CommandReply::success(nullptr));
    return {};
  }
  const Json& value = *source;
  if (!value.is_object()) return args.invalid("source", kSourceShape);

  if (auto path_field = value.find("path"); path_field != value.end()) {
    if (!path_field->is_string()) return args.invalid("source", kSourceShape);
    QUORVEX_TRY(path, interpret_path(path_field->get<std::string>(), std::nullopt, *env.variables));
    reply_from_worker(
        env,
        [&env, path, admission, window]() -> Result<Json> {
          // A picked video: the open dialog put its path in the file scope. What the scope
          // judged is what gets opened and described.
          QUORVEX_TRY(resolved, resolve_checked(path, PathUse::Read, admission, *env.file_scope,
                                                *env.variables, unreadable_video));
          if (!has_video_extension(path)) return fail("forbidden path: " + path);
          QUORVEX_TRY(video, describe_video(resolved, path));
          env.videos->select(window, std::move(video));
          return Json(nullptr);
        },
        reply);
    return {};
  }

  auto name = value.find("name");
  auto size = value.find("size");
  if (name == value.end() || !name->is_string() || size == value.end() ||
      !size->is_number_unsigned())
    return args.invalid("source", kSourceShape);
  // A dropped video: only a file the host handed over in this run.
  auto dropped = env.videos->find_dropped(name->get<std::string>(), size->get<std::uint64_t>());
  if (!dropped) return fail("forbidden path: " + name->get<std::string>());
  env.videos->select(window, std::move(*dropped));
  reply(CommandReply::success(nullptr));
  return {};
}

Result<void> export_command(CommandEnv& env, CommandCall& call, const Args&,
                            const Admission& admission, const Reply& reply) {
  QUORVEX_TRY(decoded, decode_path_header(call.header("path")));
  QUORVEX_TRY(destination, interpret_path(decoded, std::nullopt, *env.variables));
  if (!call.raw_body || call.body.empty()) return fail("unexpected invoke body");
  auto chosen = env.videos->selected(call.window_label);
  if (!chosen) return fail("no video is chosen");

  auto request = std::make_shared<VideoExportRequest>();
  request->window_label = call.window_label;
  request->layer = std::move(call.body);
  request->destination = std::move(destination);
  auto checked = std::make_shared<Result<void>>();
  // The checks and the opening touch the disk: on a worker; the export itself, with its
  // window, starts from the main thread.
  env.services->run_blocking(
      [&env, request, checked, admission, source = *chosen] {
        *checked = [&]() -> Result<void> {
          // The file goes where the path really leads (the target of a link, as a whole-file
          // write does), judged there, and is written from the folder that was judged.
          QUORVEX_TRY(resolved, resolve_checked(request->destination, PathUse::Write, admission,
                                                *env.file_scope, *env.variables, output_failure));
          request->destination = resolved.judged();
          QUORVEX_TRY(file, open_video(source));
          request->source = std::move(file);
          request->source_name = source.name;
          request->folder = std::make_shared<const ResolvedPath>(std::move(resolved));
          return {};
        }();
      },
      [&env, request, checked, reply] {
        if (!*checked) return reply(CommandReply::failure(checked->error()));
        env.services->export_video(std::move(*request), [reply](const ExportResult& result) {
          switch (result.end) {
            case ExportEnd::Finished:
              return reply(CommandReply::success(nullptr));
            case ExportEnd::Cancelled:
              return reply(CommandReply::failure("the export was cancelled"));
            case ExportEnd::Failed:
              return reply(CommandReply::failure(result.message));
          }
        });
      });
  return {};
}

const CommandEntry kVideoCommands[] = {
    in_default(starts("set_source", set_source_command)),
    in_default(takes_body(starts("export", export_command))),
};

}  // namespace

const CommandGroup& video_group() {
  static const CommandGroup group{"video", "video", kVideoCommands};
  return group;
}

}  // namespace quorvex
