#pragma once
// The native dialogs start where the user last was: see dialog_folders.h.
#include <memory>

#include "files/dialogs.h"

namespace quorvex {

// Wraps `dialogs`: a request that its default path places nowhere starts in the remembered
// folder of its kind, and a confirmed answer's folder is remembered (written on a worker) in
// $XDG_CONFIG_HOME/quorvex/dialogs.ini. Reads that file now.
std::shared_ptr<DialogProvider> remember_dialog_folders(std::shared_ptr<DialogProvider> dialogs);

}  // namespace quorvex
