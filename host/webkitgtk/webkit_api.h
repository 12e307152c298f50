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
#else
using ScriptMessage = WebKitJavascriptResult;
inline JSCValue* message_value(ScriptMessage* message) {
  return webkit_javascript_result_get_js_value(message);
}

inline void register_message_handler(WebKitUserContentManager* manager, const char* name) {
  webkit_user_content_manager_register_script_message_handler(manager, name);
}
#endif

}  // namespace quorvex::webkit_api
