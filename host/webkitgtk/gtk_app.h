#pragma once
// The running application: what the GTK side keeps for the life of the process, and the
// options the E2E runner uses to drive the real assembly.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "bridge/command_table.h"
#include "files/dialogs.h"
#include "files/scopes.h"
#include "media/dropped_files.h"
#include "media/media_relay.h"
#include "project/project_files.h"
#include "support/user_dirs.h"
#include "video/video_sources.h"
#include "webkitgtk/webkit_api.h"

namespace quorvex {

struct AppState;
struct CommandCarrier;  // gtk_command_carrier.cpp

struct AppOptions {
  // The dialogs to show; null means GTK's native file chooser.
  std::shared_ptr<DialogProvider> dialogs;
  // Called once the web view of a window exists, before it loads the page.
  std::function<void(WebKitWebView*, AppState&)> on_web_view;
  // The command line, program name first: options and the files to open.
  std::vector<std::string> arguments;
  // One instance per session: a second launch hands its files to the first and ends.
  bool unique = true;
};

// What the page reported of a window's document, and where its closing stands.
struct DocumentState {
  std::optional<std::string> name;  // the project's, none while untitled
  bool dirty = false;               // unsaved work
  bool asking = false;              // the close question is on screen
  bool closing = false;             // the user answered it: the next close goes through
};

struct AppState {
  const ShellContext* context = nullptr;
  PathVariables variables{std::map<std::string, std::string>{}};
  FileCommandScope file_scope;
  std::unique_ptr<LocalMediaScope> media_scope;
  // Set up once per process, with the first window: the web context's schemes, the command
  // carrier (which holds the files the page keeps open) and the loopback media relay (gone at
  // shutdown, before the scope it serves).
  bool schemes_registered = false;
  std::shared_ptr<CommandCarrier> carrier;
  std::unique_ptr<MediaRelay> relay;
  bool relay_tried = false;
  std::shared_ptr<DialogProvider> dialogs;
  std::function<void(WebKitWebView*, AppState&)> on_web_view;
  // The command groups the page can reach: those of the registered plug-ins.
  std::unique_ptr<CommandTable> commands;
  DropRegistry drops;
  VideoSources videos;
  // Projects: unsaved work kept for recovery, the work to restore; and each window's document.
  std::unique_ptr<ProjectFiles> projects;
  std::map<std::string, DocumentState> documents;
  bool quitting = false;
  bool recovery_offered = false;
  GtkApplication* app = nullptr;
  // Open windows by label.
  std::map<std::string, GtkWindow*> windows;
  std::map<std::string, WebKitWebView*> web_views;

  // The label of the window that shows `view`, or "" when it is none of ours.
  std::string label_of(WebKitWebView* view) const;
};

// Runs the application and returns the event loop's exit status.
int run_app(AppOptions options);

}  // namespace quorvex
