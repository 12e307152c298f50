#pragma once
// The places where each feature plugs into the web view. Every function here is called on the
// main thread while the window `main` is being created, before the page loads.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webkitgtk/gtk_app.h"
#include "webkitgtk/webkit_api.h"

namespace quorvex {

// The page scheme "quorvex" (gtk_page_scheme.cpp).
void install_page_scheme(WebKitWebContext* context, AppState& state);

// The command carrier from HostBridge.invoke to the dispatcher (gtk_command_carrier.cpp).
void install_command_carrier(WebKitWebContext* context, AppState& state);

// The local-media scheme "asset" and anything media playback needs (gtk_asset_scheme.cpp).
void install_asset_scheme(WebKitWebContext* context, AppState& state);

// Scripts placed in the page at document start, main frame only (gtk_scripts.cpp): HostBridge
// and the media layer's script. (The drop layer's and the opened file's scripts run when a file
// arrives, gtk_drop.cpp and gtk_launch_files.cpp.)
void add_page_scripts(WebKitUserContentManager* manager, AppState& state);

// Adds one script, run at document start in the main frame of documents of the page origin
// only.
void add_user_script(WebKitUserContentManager* manager, std::string_view source);

// Hands a link to the system's handler as the page's "plugin:opener|open_url" would, under the
// same grant and scope, for the window `label` (gtk_command_carrier.cpp). The outcome is not
// reported.
void open_outside(AppState& state, const std::string& label, const std::string& url);

// Scripts of the local-media layer (gtk_asset_scheme.cpp).
void add_media_scripts(WebKitUserContentManager* manager, AppState& state);

// The one-time URLs of dropped files (gtk_drop.cpp).
void install_drop_scheme(WebKitWebContext* context, AppState& state);

// Anything that must be attached to the web view widget itself: the drop target (the toolkit's
// gtk_drop_target.cpp).
void attach_to_web_view(WebKitWebView* view, AppState& state);

// Hands files dropped on `view` at (x, y) to its page (gtk_drop.cpp); the caller took the drop.
void take_dropped_files(AppState& state, WebKitWebView* view, std::vector<std::string> paths,
                        double x, double y);

// GTK's native file chooser behind the dialog interface (gtk_dialogs.cpp).
std::shared_ptr<DialogProvider> make_native_dialogs(AppState& state);

// A message with an OK button (and a cancel button when the request names one), modal over
// `parent`; `done(true)` when the user confirmed (gtk_dialogs.cpp).
void show_message_dialog(GtkWindow* parent, MessageRequest request, std::function<void(bool)> done);

// An error, modal over `parent`, gone once answered: `heading` above `detail`, with `buttons`;
// `title` names it in window lists and for screen readers (gtk_dialogs.cpp).
void show_error_alert(GtkWindow* parent, const std::string& title, const std::string& heading,
                      const std::string& detail, GtkButtonsType buttons);

}  // namespace quorvex
