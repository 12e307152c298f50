// The local-media scheme "asset": each request is answered from a worker thread and finished on
// the main loop, so the user-interface thread never waits on the disk. Video goes through the
// loopback relay instead, which the media layer's script points media elements at.
#include <memory>

#include "media/media_urls.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_media_relay.h"
#include "webkitgtk/gtk_response.h"

namespace quorvex {

namespace {

void asset_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  const LocalMediaScope* scope = static_cast<AppState*>(data)->media_scope.get();
  guard_entry(
      [&] {
        answer_from_worker(
            request, [scope](const Request& plain) { return respond_media_request(plain, scope); });
      },
      [&] { finish_with_failure(request); });
}

}  // namespace

void install_asset_scheme(WebKitWebContext* context, AppState& state) {
  webkit_web_context_register_uri_scheme(context, std::string(kMediaScheme).c_str(),
                                         asset_request_cb, &state, nullptr);
  ensure_media_relay(state);
}

void add_media_scripts(WebKitUserContentManager* manager, AppState& state) {
  const std::string base_url = ensure_media_relay(state);
  if (!base_url.empty()) add_user_script(manager, media_relay_script(base_url));
}

}  // namespace quorvex
