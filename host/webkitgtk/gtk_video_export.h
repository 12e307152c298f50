#pragma once
// The video export's menu item, progress window and error message (gtk_video_export.cpp).
#include <functional>

#include "bridge/commands.h"
#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Registers "app.export-video" (Ctrl+Shift+E), enabled while the window `main` has a video.
void install_video_export(GtkApplication* app, AppState& state);

// Runs one export with its progress window; `done` runs on the main thread at its end.
void run_video_export(AppState& state, VideoExportRequest request,
                      std::function<void(ExportResult)> done);

}  // namespace quorvex
