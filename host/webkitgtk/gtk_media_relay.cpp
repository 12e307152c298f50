#include "webkitgtk/gtk_media_relay.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "media/media_relay.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace scripts {
extern const std::string_view media_relay;
}

namespace {

// Runs on the main thread before the event loop returns, while the scope still exists: the
// relay's connection threads must be gone before it is.
void app_shutdown_cb(GApplication*, gpointer data) {
  guard_entry([data] { static_cast<AppState*>(data)->relay.reset(); });
}

}  // namespace

std::string ensure_media_relay(AppState& state) {
  if (!state.relay) {
    if (std::exchange(state.relay_tried, true)) return {};
    auto started = MediaRelay::start(state.media_scope.get());
    if (!started) return {};
    state.relay = std::move(started.value());
    if (state.app) g_signal_connect(state.app, "shutdown", G_CALLBACK(app_shutdown_cb), &state);
  }
  return state.relay->base_url();
}

std::string media_relay_token(const AppState& state) {
  return state.relay ? state.relay->token() : std::string();
}

std::string media_relay_script(std::string_view base_url) {
  static constexpr std::string_view kPlaceholder = "__RELAY_BASE_URL__";
  std::string script(scripts::media_relay);
  // A JSON string is a valid script string literal.
  const std::string literal = nlohmann::json(std::string(base_url)).dump();
  for (auto at = script.find(kPlaceholder); at != std::string::npos;
       at = script.find(kPlaceholder, at + literal.size()))
    script.replace(at, kPlaceholder.size(), literal);
  return script;
}

}  // namespace quorvex
