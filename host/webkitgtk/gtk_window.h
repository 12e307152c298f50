#pragma once
#include "support/result.h"
#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Creates one configured window with its web view, schemes and scripts, and loads the page.
Result<GtkWindow*> create_window(AppState& state, const WindowConfig& config);

}  // namespace quorvex
