#pragma once
// The commands the page sends through HostBridge.invoke: one call in, exactly one reply out.
// The core is plain C++; the platform (windows, dialogs, threads) comes in through
// CommandServices, which the GTK side implements and the tests fake.
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dialogs.h"
#include "support/http.h"
#include "support/result.h"
#include "video/video_export.h"

namespace quorvex {

struct ShellContext;
class PermissionTables;
class PathVariables;
class FileCommandScope;
class LocalMediaScope;
class HeldFiles;
class VideoSources;
class CommandTable;
class ProjectFiles;

// Keys keep their order: a result object lists them as the command built it.
using Json = nlohmann::ordered_json;

struct CommandCall {
  std::string name;  // "plugin:fs|stat"
  std::string window_label;
  std::string webview_label;
  std::string origin;     // the request's Origin header, as the engine set it
  bool raw_body = false;  // the body is bytes ("application/octet-stream"), not JSON text
  Bytes body;
  std::vector<Header> headers;

  // The first header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

// NOLINTNEXTLINE(bugprone-exception-escape): only its copies allocate, as every Json does
struct CommandReply {
  bool ok = true;
  Json value;                  // the result, or the failure message as a JSON string
  std::optional<Bytes> bytes;  // a result of raw bytes instead of JSON

  static CommandReply success(Json value) { return {true, std::move(value), std::nullopt}; }
  static CommandReply failure(std::string message) {
    return {false, Json(std::move(message)), std::nullopt};
  }
  template <class T>
  static CommandReply from(Result<T> result) {
    if (!result) return failure(result.error());
    return success(Json(std::move(*result)));
  }
};

// The largest body a command takes: raw bytes, and JSON text (which becomes a tree several times
// its size). A larger one is refused before it is read whole.
inline constexpr std::size_t kMaxRawBody = std::size_t{1} << 30;    // 1 GiB
inline constexpr std::size_t kMaxJsonBody = std::size_t{64} << 20;  // 64 MiB
inline std::size_t body_limit(bool raw_body) { return raw_body ? kMaxRawBody : kMaxJsonBody; }
// The refusal of a body over its limit.
std::string body_too_large(std::string_view name, bool raw_body);

using ReplyFn = std::function<void(CommandReply)>;

// The one answer to a call. Copies share it: the first answer is delivered and later ones do
// nothing, and when the last copy goes without an answer the call is answered with an error
// (from whichever thread let go of it).
class Reply {
 public:
  template <class F>
  requires std::invocable<F&, CommandReply> Reply(F fn)
      : state_(std::make_shared<State>(ReplyFn(std::move(fn)))) {}

  void operator()(CommandReply reply) const;

 private:
  struct State {
    explicit State(ReplyFn f) : fn(std::move(f)) {}
    ~State();
    std::mutex mutex;
    ReplyFn fn;
  };
  std::shared_ptr<State> state_;
};

// What the "window" group reports about a window.
struct WindowFacts {
  std::string title;
  int inner_width = 0, inner_height = 0;  // physical pixels
  int outer_width = 0, outer_height = 0;
  double scale_factor = 1;
  bool fullscreen = false, maximized = false, minimized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  std::string theme = "light";
};

// A video export the page asked for, its files checked and the source open.
struct VideoExportRequest {
  std::string window_label;
  std::shared_ptr<OpenFile> source;
  std::string source_name;  // as the user knows it
  Bytes layer;              // as CaptionLayer describes it, not yet checked
  std::string destination;
  // The destination as it was resolved and checked: the output is made from its folder's
  // descriptor, never from the path again.
  std::shared_ptr<const ResolvedPath> folder;
};

struct MessageRequest {
  std::string window_label;
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
  std::string ok_label;
  std::optional<std::string> cancel_label;
};

class CommandServices {
 public:
  virtual ~CommandServices() = default;
  // Runs `work` on a worker thread (it may block on the disk), then `then` back on the main
  // thread.
  virtual void run_blocking(std::function<void()> work, std::function<void()> then) = 0;
  virtual void show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) = 0;
  // `done(true)` when the user confirmed.
  virtual void show_message(MessageRequest request, std::function<void(bool)> done) = 0;
  virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<void> open_url(std::string_view url) = 0;
  // Shows the files in the file manager, selected in their folder (or, where no file manager
  // takes that request, opens the folder of the first); `done` on the main thread.
  virtual void show_in_folder(
      std::vector<std::string> /*paths*/,        // NOLINT(performance-unnecessary-value-param)
      std::function<void(Result<void>)> done) {  // NOLINT(performance-unnecessary-value-param)
    done(fail("showing files in their folder is not available here"));
  }
  // The version of the web engine that runs the page.
  virtual std::string runtime_version() = 0;
  // Runs a video export with its progress window and reports its end on the main thread; a
  // failure has been shown to the user by then.
  // By value: an implementation keeps both until the export ends.
  virtual void export_video(
      VideoExportRequest,                        // NOLINT(performance-unnecessary-value-param)
      std::function<void(ExportResult)> done) {  // NOLINT(performance-unnecessary-value-param)
    done({ExportEnd::Failed, "Exporting a video is not available here."});
  }
  // The window's document: its project's name (none: untitled) and whether work is unsaved,
  // which the window's title and its close question follow.
  virtual void set_document_state(std::string_view /*label*/,
                                  const std::optional<std::string>& /*name*/, bool /*dirty*/) {}
  // Asks whether to save the window's unsaved work first ("Save changes to “name”?"); `done`
  // gets "save", "discard" or "cancel", on the main thread.
  // By value: an implementation keeps it until the user has answered.
  virtual void ask_to_save(
      std::string_view /*label*/, const std::string& /*name*/,
      std::function<void(std::string)> done) {  // NOLINT(performance-unnecessary-value-param)
    done("cancel");
  }
  // A project opened or saved, for the desktop's list of recent files.
  virtual void add_recent_file(const std::string& /*path*/) {}
};

// Everything a command may touch. Owned by the application; lives as long as it.
struct CommandEnv {
  const ShellContext* shell = nullptr;
  const PermissionTables* permissions = nullptr;
  const PathVariables* variables = nullptr;
  FileCommandScope* file_scope = nullptr;
  LocalMediaScope* media_scope = nullptr;
  HeldFiles* held_files = nullptr;
  VideoSources* videos = nullptr;
  ProjectFiles* projects = nullptr;
  CommandServices* services = nullptr;
  // The groups registered for this run: the only ones the page can reach.
  const CommandTable* commands = nullptr;
};

// Checks the grant, finds the command among the registered groups and runs it. Call on the
// main thread; `reply` runs exactly once, on the main thread (at once, or later for dialogs and
// file work).
void dispatch(CommandEnv& env, CommandCall call, const Reply& reply);

}  // namespace quorvex
