#pragma once
// Files opened from outside the window: the command line, a file manager's "Open With", and a
// second launch, whose files the running instance receives through GApplication's "open".
#include "webkitgtk/gtk_app.h"

namespace quorvex {

// True when the command line asks only for text (--version, --help and its variants), which
// GApplication answers before any window or display is needed.
bool answers_without_window(const std::vector<std::string>& arguments);

// Opens a file handed over from outside (or chosen in Open Recent) as the command line does:
// a picture or video becomes the chosen media, a project opens.
void open_from_outside(AppState& state, GFile* file);

// Connects the "open" signal and the command-line options (--version) to `app`.
void install_open_handling(GApplication* app, AppState& state);

}  // namespace quorvex
