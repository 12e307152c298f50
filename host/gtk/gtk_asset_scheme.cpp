// The local-media scheme "asset". For now every request is refused.
#include "gtk/gtk_hooks.h"
#include "gtk/gtk_response.h"

namespace quorvex {

static void asset_request_cb(WebKitURISchemeRequest* request, gpointer) {
  Response response;
  response.status = 403;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  finish_scheme_request(request, response);
}

void install_asset_scheme(WebKitWebContext* context, AppState&) {
  webkit_web_context_register_uri_scheme(context, "asset", asset_request_cb, nullptr, nullptr);
}

}  // namespace quorvex

namespace quorvex {
void add_media_scripts(WebKitUserContentManager*, AppState&) {}
}  // namespace quorvex
