// TEAM NOTE (delete this line when you replace this file): read /work/TEAM_RULES.md first: hard rules, git, build trees, the E2E contract.
// GTK's native file chooser behind the dialog interface. For now every dialog is cancelled.
#include "gtk/gtk_hooks.h"

namespace quorvex {

namespace {
class NativeDialogs final : public DialogProvider {
 public:
  void show(const DialogRequest&, std::function<void(DialogAnswer)> done) override {
    done(std::nullopt);
  }
};
}  // namespace

std::shared_ptr<DialogProvider> make_native_dialogs(AppState&) {
  return std::make_shared<NativeDialogs>();
}

}  // namespace quorvex
