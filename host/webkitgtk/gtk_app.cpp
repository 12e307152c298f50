// run(): the life of the process from the entry point to its exit.
#include "webkitgtk/gtk_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/run.h"
#include "app/startup.h"
#include "process/decoder_process.h"
#include "toolkit.h"
#include "webkitgtk/gtk_dialog_folders.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_launch_files.h"
#include "webkitgtk/gtk_log.h"
#include "webkitgtk/gtk_menu.h"
#include "webkitgtk/gtk_project.h"
#include "webkitgtk/gtk_subtitles.h"
#include "webkitgtk/gtk_video_export.h"
#include "webkitgtk/gtk_window.h"

extern "C" GResource* quorvex_icons_get_resource(void);

namespace quorvex {

std::string AppState::label_of(WebKitWebView* view) const {
  for (const auto& [label, v] : web_views)
    if (v == view) return label;
  return {};
}

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExitStatus);
}

std::string what_failed(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

void startup_cb(GApplication* app, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  try {
    install_project_actions(GTK_APPLICATION(app), state);
    install_default_menu(GTK_APPLICATION(app), state);
    install_video_export(GTK_APPLICATION(app), state);
    install_subtitle_menu(GTK_APPLICATION(app), state);
    // The sandbox is checked while the window comes up, not when the first picture waits.
    check_decoder_in_background();
    toolkit::add_icon_resource_path("/com/quorvex/desktop/icons");
    gtk_window_set_default_icon_name(state.context->config.identifier.c_str());
  } catch (...) {
    fatal("running the application failed: " + what_failed(std::current_exception()));
  }
}

void activate_cb(GApplication*, gpointer data) {
  auto& state = *static_cast<AppState*>(data);
  // The loop is ready: create every window whose create flag is set, in list order.
  // A second launch activates the running instance: its window comes to the front.
  try {
    for (const WindowConfig& window : state.context->config.windows) {
      if (auto open = state.windows.find(window.label); open != state.windows.end()) {
        gtk_window_present(open->second);
        continue;
      }
      if (!window.create) continue;
      if (auto created = create_window(state, window); !created)
        fatal("Failed to setup app: " + created.error());
    }
    // Once, with the first window: work that an earlier run left unsaved is offered back.
    if (!std::exchange(state.recovery_offered, true)) offer_recovery(state);
  } catch (...) {
    fatal("Failed to setup app: " + what_failed(std::current_exception()));
  }
}

}  // namespace

int run_app(AppOptions options) {
  install_log_writer();

  // The command groups, in the order they become available.
  const PluginList plugins = standard_plugins();

  std::string error;
  std::optional<ShellContext> context = build_context_on_thread(&error);
  if (!context) fatal(error);

  // Without a display GTK would end the process with status 1 and only its own warning: say
  // which display could not be opened, as for every start-up failure.
  if (!answers_without_window(options.arguments) && !toolkit::init_check())
    fatal(display_failure_message(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY")));

  g_resources_register(quorvex_icons_get_resource());
  g_set_application_name(context->product.name.c_str());

  AppState state;
  state.context = &*context;
  state.variables = PathVariables::from_environment(context->config.identifier);
  std::vector<std::string> allow;
  for (const auto& pattern : context->config.security.asset_protocol_scope.allow)
    if (auto expanded = state.variables.expand(pattern)) allow.push_back(*expanded);
  state.media_scope = std::make_unique<LocalMediaScope>(
      std::move(allow), context->config.security.asset_protocol_scope.deny);
  state.on_web_view = std::move(options.on_web_view);
  state.commands = std::make_unique<CommandTable>(plugins);
  // Unsaved work goes where the desktop keeps an application's state.
  state.projects = std::make_unique<ProjectFiles>(
      (std::filesystem::path(g_get_user_state_dir()) / "quorvex").string());

  // Unique under the identifier: a second launch hands its files to the running instance.
  // Without a session bus GApplication goes on as a lone instance.
  g_autoptr(GtkApplication) app = gtk_application_new(
      context->config.identifier.c_str(),
      GApplicationFlags(G_APPLICATION_HANDLES_OPEN |
                        (options.unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE)));
  if (!app) fatal("running the application failed: the application could not be created");
  state.app = app;
  state.dialogs =
      options.dialogs ? options.dialogs : remember_dialog_folders(make_native_dialogs(state));
  g_signal_connect(app, "startup", G_CALLBACK(startup_cb), &state);
  g_signal_connect(app, "activate", G_CALLBACK(activate_cb), &state);
  install_open_handling(G_APPLICATION(app), state);

  // The loop ends with 0 when the last window is gone or on quit.
  std::vector<char*> argv;
  for (auto& argument : options.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(app), static_cast<int>(argv.size()) - 1, argv.data());
  // A clean end: every window closed with its work saved or let go, so nothing is left to
  // recover. (A crash or a kill never gets here, and its file stays for the next start.)
  state.projects->recovery().finish();
  return status;
}

[[noreturn]] void run(int argc, char** argv) {
  AppOptions options;
  options.arguments.assign(argv, argv + argc);
  std::exit(run_app(std::move(options)));
}

}  // namespace quorvex
