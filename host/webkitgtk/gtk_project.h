#pragma once
// The window's document, on the GTK side: the menu items that the page carries out (Open…,
// Save, Save As…, Export PNG…, Undo, Redo), the title with its unsaved mark, the question
// before a window with unsaved work closes, the recent projects, and the offer to restore the
// work of a run that ended without saving it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Registers the actions app.open, app.save, app.save-as, app.export-png, app.undo, app.redo
// and app.open-recent, and keeps the Open Recent menu filled.
void install_project_actions(GtkApplication* app, AppState& state);

// The submenu of recent projects, kept up to date (valid after install_project_actions).
GMenuModel* recent_projects_menu();

// Sends a command to the page of the window `main`, as its menu item does; `done(taken,
// succeeded)` on the main thread once the page's work has ended (taken false: the page left it
// to the host, or there is no page).
void run_page_command(AppState& state, std::string_view command,
                      std::function<void(bool taken, bool succeeded)> done);

// What the page reports of its document: the title follows it, and the close question.
void set_document_state(AppState& state, std::string_view label,
                        const std::optional<std::string>& name, bool dirty);

// Adds a project to the desktop's recent files.
void add_recent_project(const std::string& path);

// Whether a close request of the window must wait for the user: a window with unsaved work asks
// first, and closes again by itself once the user has answered Save (and it saved) or Don't Save.
bool hold_close(AppState& state, const std::string& label);

// Asks whether to save the window's unsaved work before other work replaces it; `done` gets
// "save", "discard" or "cancel".
void ask_to_save(AppState& state, const std::string& label, const std::string& name,
                 std::function<void(std::string)> done);

// Quits as the menu's Quit does: at once with nothing unsaved, else through each window's
// close question.
void quit_asking(AppState& state);

// Looks for work that an earlier run left unsaved and offers to restore it (at start-up).
void offer_recovery(AppState& state);

}  // namespace quorvex
