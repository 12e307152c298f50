#pragma once
#include <gtk/gtk.h>

#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Builds the default application menu, installs it as the menu bar and registers its actions
// and key equivalents on the application.
void install_default_menu(GtkApplication* app, AppState& state);

// The text shown for a stored item text: the mnemonic marker "&" removed.
std::string menu_display_text(std::string_view stored);

}  // namespace quorvex
