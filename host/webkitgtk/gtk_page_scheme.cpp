// The page scheme: answers at once from the compiled-in resources (decoding is fast and
// touches no disk), so it runs on the main thread.
#include "app/page_resources.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_response.h"

namespace quorvex {

static void page_request_cb(WebKitURISchemeRequest* request, gpointer) {
  guard_entry(
      [request] {
        finish_scheme_request(request,
                              respond_page_request(page_resources(), request_from_scheme(request)));
      },
      [request] { finish_with_failure(request); });
}

void install_page_scheme(WebKitWebContext* context, AppState&) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), page_request_cb,
                                         nullptr, nullptr);
}

}  // namespace quorvex
