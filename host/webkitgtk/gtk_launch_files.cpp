// Opening files from outside: `quorvex photo.jpg`, "Open With Quorvex", and a second launch,
// which GApplication forwards to the running instance. The file becomes the chosen media as if
// the user had picked it: admitted to both path scopes for reading only, then handed to the
// page, which takes it the way it takes a picked path. A file the editor cannot take gets a message
// naming it.
#include "webkitgtk/gtk_launch_files.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "files/launch_files.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace scripts {
extern const std::string_view open_file;
}

namespace {

// The page's own scripts never see this world; it shares only the DOM with them.
constexpr const char* kOpenWorld = "quorvex-open";
constexpr const char* kMainLabel = "main";

GtkWindow* main_window(AppState& state) {
  auto it = state.windows.find(kMainLabel);
  return it == state.windows.end() ? nullptr : it->second;
}

void show_cannot_open(AppState& state, const std::string& display_name, const std::string& why) {
  // The title names the file too, for window lists and screen readers.
  const std::string heading = "Cannot open \u201c" + display_name + "\u201d";
  show_error_alert(main_window(state), heading, heading, why, GTK_BUTTONS_OK);
}

void hand_to_page(WebKitWebView* view, const std::string& path) {
  const std::string script =
      "(" + std::string(scripts::open_file) + ")(" + nlohmann::json(path).dump() + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      kOpenWorld, nullptr, nullptr, nullptr, nullptr);
}

// A file that arrives with the first launch waits for the page to load; the page's listener
// comes a moment later still, which the script above waits out.
struct PendingOpen {
  std::string path;
  gulong handler = 0;
};

void page_loaded_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* pending = static_cast<PendingOpen*>(data);
  const std::string path = pending->path;
  g_signal_handler_disconnect(view, pending->handler);  // frees `pending`
  hand_to_page(view, path);
}

void hand_to_page_when_loaded(WebKitWebView* view, const std::string& path) {
  if (!webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0)
    return hand_to_page(view, path);
  auto* pending = new PendingOpen{path};
  pending->handler = g_signal_connect_data(
      view, "load-changed", G_CALLBACK(page_loaded_cb), pending,
      +[](gpointer data, GClosure*) { delete static_cast<PendingOpen*>(data); }, GConnectFlags{});
}

void take_file(AppState& state, GFile* file) {
  char* raw = g_file_get_path(file);
  char* parse_name = g_file_get_parse_name(file);
  const std::string display = raw ? [&] {
    char* name = g_filename_display_basename(raw);
    std::string out = name;
    g_free(name);
    return out;
  }()
                                  : std::string(parse_name);
  g_free(parse_name);
  if (!raw) return show_cannot_open(state, display, "It is not a file on this computer.");
  std::string path = raw;
  g_free(raw);

  // Looking at the file and admitting it to the scopes touch the disk: off the main thread.
  AppState* s = &state;
  // What stays when the work fails before it has an answer.
  auto checked = std::make_shared<Result<void>>(fail("The file could not be read."));
  run_then_on_main(
      [s, path, checked] {
        // A picture or video: readable for the rest of the run, by this name, as the file it
        // leads to now, and never writable. A project: as a pick in the open dialog, so that
        // saving goes back to it (its media is admitted once it has been read).
        *checked = is_project_path(path) ? admit_opened_project(path, s->file_scope)
                                         : admit_opened_file(path, s->file_scope, *s->media_scope);
      },
      [s, path, display, checked] {
        GtkWindow* window = main_window(*s);
        if (!*checked) return show_cannot_open(*s, display, checked->error());
        auto view = s->web_views.find(kMainLabel);
        if (view != s->web_views.end()) hand_to_page_when_loaded(view->second, path);
        if (window) toolkit::present(window);
      });
}

}  // namespace

void open_from_outside(AppState& state, GFile* file) { take_file(state, file); }

namespace {

void open_cb(GApplication* app, GFile** files, int count, const char*, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  // The window first (the files may come with the first launch), then the file. The editor
  // holds one picture or video: like a drop, the first file counts and the others are ignored.
  g_application_activate(app);
  if (count > 0) take_file(state, files[0]);
}

int handle_local_options_cb(GApplication*, GVariantDict* options, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  if (g_variant_dict_contains(options, "version")) {
    std::printf("%s %s\n", state.context->product.name.c_str(),
                state.context->product.version_text.c_str());
    std::fflush(stdout);
    return 0;
  }
  return -1;  // go on: open the window
}

}  // namespace

bool answers_without_window(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") break;  // file names from here on
    if (a == "--version" || a == "-h" || a == "-?" || a.starts_with("--help")) return true;
  }
  return false;
}

void install_open_handling(GApplication* app, AppState& state) {
  g_application_add_main_option(app, "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Show the version and exit", nullptr);
  g_application_set_option_context_parameter_string(app, "[FILE]");
  g_application_set_option_context_summary(
      app,
      "Lay captions over a picture or video and export them as a PNG.\n"
      "FILE, a picture or video, opens as the chosen media, and a Quorvex project\n"
      "opens as it was saved; with Quorvex already running it opens in that window.");
  g_signal_connect(app, "handle-local-options", G_CALLBACK(handle_local_options_cb), &state);
  g_signal_connect(app, "open", G_CALLBACK(open_cb), &state);
}

}  // namespace quorvex
