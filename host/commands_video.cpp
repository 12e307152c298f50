// The "video" commands: the page names the video it has chosen, and asks for that video with
// its caption layer burnt in, saved where the save dialog said.
//
//   set_source {source: null | {path} | {name, size}}
//     null: no video is chosen (an image, or nothing). {path}: a video picked in the open
//     dialog, which must have put it in the file scope. {name, size}: a video dropped on the
//     window, found among the files the host handed to the page.
//   export (raw body: the caption layer as PNG; header `path`: the destination, percent-encoded)
//     The destination must be a path the save dialog returned; the source is the window's
//     chosen video. Answers null once the file is in place.
#include "commands_args.h"
#include "commands_paths.h"
#include "support/percent.h"
#include "support/utf8.h"
#include "video_sources.h"

namespace quorvex {

namespace {

constexpr std::string_view kSourceShape =
    "expected null, {path: string} or {name: string, size: number}";

void set_source_command(CommandEnv& env, CommandCall& call, const Args& args,
                        const Admission& admission, ReplyFn reply) {
  auto source = args.optional("source");
  if (!source) return reply(CommandReply::failure(source.error()));
  const std::string window = call.window_label;
  if (!*source) {
    env.videos->select(window, std::nullopt);
    return reply(CommandReply::success(nullptr));
  }
  const Json& value = **source;
  if (!value.is_object())
    return reply(CommandReply::failure(args.invalid("source", kSourceShape).message));

  if (auto path_field = value.find("path"); path_field != value.end()) {
    if (!path_field->is_string())
      return reply(CommandReply::failure(args.invalid("source", kSourceShape).message));
    auto path = interpret_path(path_field->get<std::string>(), std::nullopt, *env.variables);
    if (!path) return reply(CommandReply::failure(path.error()));
    return reply_from_worker(
        env,
        [&env, path = *path, admission, window]() {
          // A picked video: the open dialog put its path in the file scope. What the scope
          // judged is what gets opened and described.
          auto resolved =
              resolve_checked(path, admission, *env.file_scope, *env.variables, unreadable_video);
          if (!resolved) return CommandReply::failure(resolved.error());
          if (!has_video_extension(path)) return CommandReply::failure("forbidden path: " + path);
          auto video = describe_video(*resolved, path);
          if (!video) return CommandReply::failure(video.error());
          env.videos->select(window, std::move(*video));
          return CommandReply::success(nullptr);
        },
        std::move(reply));
  }

  auto name = value.find("name");
  auto size = value.find("size");
  if (name == value.end() || !name->is_string() || size == value.end() ||
      !size->is_number_unsigned())
    return reply(CommandReply::failure(args.invalid("source", kSourceShape).message));
  // A dropped video: only a file the host handed over in this run.
  auto dropped = env.videos->find_dropped(name->get<std::string>(), size->get<std::uint64_t>());
  if (!dropped) return reply(CommandReply::failure("forbidden path: " + name->get<std::string>()));
  env.videos->select(window, std::move(*dropped));
  reply(CommandReply::success(nullptr));
}

void export_command(CommandEnv& env, CommandCall& call, const Args&, const Admission& admission,
                    ReplyFn reply) {
  auto header = call.header("path");
  if (!header) return reply(CommandReply::failure("missing file path"));
  const std::string decoded = percent_decode(*header);
  if (!is_valid_utf8(decoded)) return reply(CommandReply::failure("path is not a valid UTF-8"));
  auto destination = interpret_path(decoded, std::nullopt, *env.variables);
  if (!destination) return reply(CommandReply::failure(destination.error()));
  if (!call.raw_body || call.body.empty())
    return reply(CommandReply::failure("unexpected invoke body"));
  auto chosen = env.videos->selected(call.window_label);
  if (!chosen) return reply(CommandReply::failure("no video is chosen"));

  auto request = std::make_shared<VideoExportRequest>();
  request->window_label = call.window_label;
  request->layer_png = std::move(call.body);
  request->destination = *destination;
  auto checked = std::make_shared<Result<void>>();
  // The checks and the opening touch the disk: on a worker; the export itself, with its
  // window, starts from the main thread.
  env.services->run_blocking(
      [&env, request, checked, admission, source = *chosen] {
        // The file goes where the path really leads (the target of a link, as a whole-file
        // write does), judged there.
        auto resolved = resolve_checked(request->destination, admission, *env.file_scope,
                                        *env.variables, output_failure);
        if (!resolved) {
          *checked = fail(resolved.error());
          return;
        }
        request->destination = resolved->judged();
        auto file = open_video(source);
        if (!file) {
          *checked = fail(file.error());
          return;
        }
        request->source = std::move(*file);
      },
      [&env, request, checked, reply = std::move(reply)]() mutable {
        if (!*checked) return reply(CommandReply::failure(checked->error()));
        env.services->export_video(std::move(*request), [reply](ExportResult result) {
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
}

const CommandEntry kVideoCommands[] = {
    {"video", "set_source", set_source_command},
    {"video", "export", export_command, /*takes_body=*/true},
};

}  // namespace

std::span<const CommandEntry> video_commands() { return kVideoCommands; }

}  // namespace quorvex
