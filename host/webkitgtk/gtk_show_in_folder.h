#pragma once
// "Show in Folder": the file manager opened on files, with them selected.
#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorvex {

// Asks the session's file manager to show `paths` selected in their folder (the freedesktop
// FileManager1 interface on the session bus); where none answers, opens the folder of the first
// path with the system's handler for folders. `done` runs once, on the main thread. Call on the
// main thread; nothing here waits.
void show_in_folder(std::vector<std::string> paths, std::function<void(Result<void>)> done);

}  // namespace quorvex
