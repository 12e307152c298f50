// TEAM NOTE (delete this line when you replace this file): read /work/TEAM_RULES.md first: hard rules, git, build trees, the E2E contract.
// The command carrier: fetch("ipc://localhost/<encoded command>", {method: "POST", ...}).
// For now every command is refused.
#include "gtk/gtk_hooks.h"
#include "gtk/gtk_response.h"

namespace quorvex {

static void ipc_request_cb(WebKitURISchemeRequest* request, gpointer) {
  Response response;
  response.status = 400;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  response.add_header("Content-Type", "text/plain");
  response.set_body("commands are not available");
  finish_scheme_request(request, response);
}

void install_command_carrier(WebKitWebContext* context, AppState&) {
  webkit_web_context_register_uri_scheme(context, "ipc", ipc_request_cb, nullptr, nullptr);
}

}  // namespace quorvex
