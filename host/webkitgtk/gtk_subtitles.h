#pragma once
// "Import Subtitles…" and "Export Subtitles…" in the File menu (gtk_subtitles.cpp).
#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Registers "app.import-subtitles" (Ctrl+I) and "app.export-subtitles": each asks the page,
// which shows the dialogs, reads or writes the file through its commands and says what went
// wrong; from a press until the page's work has ended, both items are inert.
void install_subtitle_menu(GtkApplication* app, AppState& state);

}  // namespace quorvex
