#pragma once
// The loopback relay for this run, and the script that points media elements at it.
#include <string>
#include <string_view>

#include "webkitgtk/gtk_app.h"

namespace quorvex {

// Starts the relay once per process, serving the state's local-media scope; it stops when the
// application shuts down. Its base URL, or "" when it could not start (video previews then
// fail to load, as a refused URL does; everything else works).
std::string ensure_media_relay(AppState& state);

// The relay's token ("" when it is not running): it must never leave the host in a URL.
std::string media_relay_token(const AppState& state);

// The page script that maps local-media URLs of media elements onto `base_url`.
std::string media_relay_script(std::string_view base_url);

}  // namespace quorvex
