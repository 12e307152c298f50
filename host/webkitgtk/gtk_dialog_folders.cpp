/*
 * Decorates a dialog provider: a request goes out with a remembered folder filled in, and its
 * answer comes back through a callback that queues the picked path for remembering, then passes
 * the answer on unchanged.
 */
#include "webkitgtk/gtk_dialog_folders.h"

#include <glib.h>

#include "files/dialog_folders.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

class RememberingDialogs final : public DialogProvider {
 public:
  RememberingDialogs(std::shared_ptr<DialogProvider> dialogs, std::filesystem::path file)
      : dialogs_(std::move(dialogs)), folders_(std::make_shared<DialogFolders>(std::move(file))) {}

  void show(const DialogRequest& request, std::function<void(DialogAnswer)> done) override {
    DialogRequest placed = request;
    // A folder chooser has no "last file"; only file dialogs follow the user.
    const bool remembers = !(request.kind == DialogKind::Open && request.directory);
    // A folder set by the request wins; the remembered one only fills a gap.
    if (remembers && !placed.folder) placed.folder = folders_->folder_for(request.kind);
    // Captures the shared folders rather than `this`, so an answer may arrive after this object is
    // gone.
    dialogs_->show(placed, [folders = folders_, kind = request.kind, remembers,
                            done = std::move(done)](DialogAnswer answer) {
      if (remembers && answer && !answer->empty()) {
        // Copies the first path, even when several were picked, before `answer` is moved away
        // below; `done` does not wait for the write.
        run_on_worker([folders, kind, path = answer->front()] {
          try {
            (void)folders->remember(kind, path);  // a folder not kept is no failure of the pick
          } catch (...) {
          }
        });
      }
      done(std::move(answer));
    });
  }

 private:
  std::shared_ptr<DialogProvider> dialogs_;
  std::shared_ptr<DialogFolders> folders_;
};

}  // namespace

std::shared_ptr<DialogProvider> remember_dialog_folders(std::shared_ptr<DialogProvider> dialogs) {
  std::filesystem::path file =
      std::filesystem::path(g_get_user_config_dir()) / "quorvex" / "dialogs.ini";
  return std::make_shared<RememberingDialogs>(std::move(dialogs), std::move(file));
}

}  // namespace quorvex
