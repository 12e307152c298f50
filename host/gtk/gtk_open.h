#pragma once
// Files opened from outside the window: the command line, a file manager's "Open With", and a
// second launch, whose files the running instance receives through GApplication's "open".
#include "gtk/gtk_app.h"

namespace quorvex {

// Connects the "open" signal and the command-line options (--version) to `app`.
void install_open_handling(GApplication* app, AppState& state);

}  // namespace quorvex
