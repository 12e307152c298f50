// The scripts the host places in the page: at document start, main frame only.
#include <string_view>

#include "config.h"
#include "gtk/gtk_hooks.h"

namespace quorvex {

namespace scripts {
extern const std::string_view bridge;
}

void add_user_script(WebKitUserContentManager* manager, std::string_view source) {
  std::string text(source);
  // Documents of the page origin only: one of another origin (a local-media file, the relay)
  // must get neither the bridge nor the relay's address, should it ever load.
  static const std::string page_documents = std::string(kPageOrigin) + "/*";
  const char* const allow[] = {page_documents.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void add_page_scripts(WebKitUserContentManager* manager, AppState& state) {
  add_user_script(manager, scripts::bridge);
  add_media_scripts(manager, state);
}

}  // namespace quorvex
