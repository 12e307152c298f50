#pragma once
// The WebKit API of the toolkit this library is built for: WebKitGTK 6.0 with GTK 4, WebKit2GTK
// 4.1 with GTK 3. The two are nearly the same API; the few places where they differ are hidden
// behind the small functions here, so that the code shared by both backends has no #if of its
// own.
#include <gtk/gtk.h>

#if GTK_MAJOR_VERSION >= 4
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

namespace quorvex::webkit_api {

#if GTK_MAJOR_VERSION >= 4
// What "script-message-received" hands its handler.
using ScriptMessage = JSCValue;
inline JSCValue* message_value(ScriptMessage* message) { return message; }

// Registers the handler `name` of window.webkit.messageHandlers in the page's own world.
inline void register_message_handler(WebKitUserContentManager* manager, const char* name) {
  webkit_user_content_manager_register_script_message_handler(manager, name, nullptr);
}

// Web processes run in WebKit's sandbox (bubblewrap): always so with WebKitGTK 6.0.
inline void enable_sandbox(WebKitWebContext*) {}
#else
using ScriptMessage = WebKitJavascriptResult;
inline JSCValue* message_value(ScriptMessage* message) {
  return webkit_javascript_result_get_js_value(message);
}

inline void register_message_handler(WebKitUserContentManager* manager, const char* name) {
  webkit_user_content_manager_register_script_message_handler(manager, name);
}

// Web processes run in WebKit's sandbox (bubblewrap), as they always do with WebKitGTK 6.0:
// WebKit2GTK 4.1 leaves it off unless asked, before its first web process starts. The page needs
// nothing of the file system; it reads through the host's schemes and the loopback relay.
inline void enable_sandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}
#endif

}  // namespace quorvex::webkit_api
