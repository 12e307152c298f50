// The local-media scheme "asset": each request is answered from a worker thread and finished on
// the main loop, so the user-interface thread never waits on the disk. Video goes through the
// loopback relay instead, which the media layer's script points media elements at.
#include <memory>

#include "gtk/gtk_hooks.h"
#include "gtk/gtk_main_thread.h"
#include "gtk/gtk_media_relay.h"
#include "gtk/gtk_response.h"
#include "media_urls.h"

namespace quorvex {

namespace {

void asset_request_cb(WebKitURISchemeRequest* scheme_request, gpointer data) {
  const LocalMediaScope* scope = static_cast<AppState*>(data)->media_scope.get();
  // 1. Take what the handler needs while on the main thread; hold the request until answered.
  auto request = std::make_shared<Request>(request_from_scheme(scheme_request, false));
  g_object_ref(scheme_request);
  // 2. Open, sniff and plan the answer on a worker; the body's file regions are read later, by
  //    the stream, off the main thread as well.
  run_on_worker([scheme_request, request, scope] {
    auto response = std::make_shared<Response>(respond_media_request(*request, scope));
    // 3. Finish on the main loop: exactly one answer per request.
    post_to_main([scheme_request, response] {
      finish_scheme_request(scheme_request, *response);
      g_object_unref(scheme_request);
    });
  });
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
