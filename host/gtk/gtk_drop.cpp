// Files dropped from other applications.
#include "gtk/gtk_hooks.h"

namespace quorvex {

void attach_to_web_view(WebKitWebView*, AppState&) {}

}  // namespace quorvex
