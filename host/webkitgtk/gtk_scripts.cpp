// The scripts the host places in the page: at document start, main frame only.
#include <string_view>

#include "app/config.h"
#include "webkitgtk/gtk_hooks.h"

namespace quorvex {

namespace scripts {
extern const std::string_view bridge;
}

void add_user_script(WebKitUserContentManager* manager, std::string_view source) {
  // Documents of the page origin only: one of another origin (a local-media file, the relay)
  // must get neither the bridge nor the relay's address, should it ever load. WebKit's URL
  // patterns cannot name the bare origin (its path is empty), so the script checks the origin
  // of its document first, before any script of that document can run.
  const std::string text = "if (location.origin === \"" + std::string(kPageOrigin) + "\") {\n" +
                           std::string(source) + "\n}\n";
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

void add_page_scripts(WebKitUserContentManager* manager, AppState& state) {
  add_user_script(manager, scripts::bridge);
  add_media_scripts(manager, state);
}

}  // namespace quorvex
