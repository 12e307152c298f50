#include "webkitgtk/gtk_window.h"

#include <utility>

#include "app/navigation.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_media_relay.h"
#include "webkitgtk/gtk_project.h"
#include "webkitgtk/gtk_window_size.h"

namespace quorvex {

namespace {

// The start address: the configured entry document "index.html" maps to the bare origin;
// another page path is joined to it.
std::string start_address(const WindowConfig& config) {
  if (config.url.empty() || config.url == "index.html") return std::string(kPageOrigin);
  if (config.url.find("://") != std::string::npos) return config.url;
  return std::string(kPageOrigin) + (config.url.front() == '/' ? "" : "/") + config.url;
}

// Schemes belong to the web context and can be registered once per process; so is the web
// processes' sandbox set, before the first of them starts.
void register_schemes_once(WebKitWebContext* context, AppState& state) {
  if (std::exchange(state.schemes_registered, true)) return;
  webkit_api::enable_sandbox(context);
  install_page_scheme(context, state);
  install_command_carrier(context, state);
  install_asset_scheme(context, state);
  install_drop_scheme(context, state);
}

void apply_web_settings(WebKitWebView* view, const WindowConfig& config) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  // No web inspector: `devtools` is unset, which means off in a release build.
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  // Media must start without a user gesture so that previews show as soon as they load.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
}

// Keeps the web view on the page origin. WebKit asks before every navigation and before a new
// window; it does not say whether a navigation is for the top-level frame or a frame inside it,
// so both follow the same rule (the page has no frames of its own).
gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* state = static_cast<AppState*>(data);
  guard_entry(
      [&] {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string url = uri ? uri : "";
        // A new window never opens: the one window shows the page.
        const NavigationVerdict verdict = judge_navigation(url, media_relay_token(*state));
        if (verdict == NavigationVerdict::stay &&
            type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
          return webkit_policy_decision_use(decision);
        webkit_policy_decision_ignore(decision);
        if (verdict == NavigationVerdict::open_outside)
          open_outside(*state, state->label_of(view), url);
      },
      [&] { webkit_policy_decision_ignore(decision); });
  return TRUE;
}

struct WindowCleanup {
  AppState* state;
  std::string label;
};

// A window with unsaved work asks before it closes.
gboolean close_request_cb(gpointer data) {
  auto* window = static_cast<WindowCleanup*>(data);
  bool held = false;
  guard_entry([&] { held = hold_close(*window->state, window->label); });
  return held;
}

void window_destroy_cb(GtkWidget*, gpointer data) {
  guard_entry([data] {
    auto* cleanup = static_cast<WindowCleanup*>(data);
    cleanup->state->windows.erase(cleanup->label);
    cleanup->state->web_views.erase(cleanup->label);
    cleanup->state->documents.erase(cleanup->label);
  });
}

void free_cleanup(gpointer data, GClosure*) {
  guard_entry([data] { delete static_cast<WindowCleanup*>(data); });
}

}  // namespace

Result<GtkWindow*> create_window(AppState& state, const WindowConfig& config) {
  if (state.windows.contains(config.label))
    return fail("a window labelled \"" + config.label + "\" already exists");

  WebKitWebContext* context = webkit_web_context_get_default();
  register_schemes_once(context, state);

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  add_page_scripts(content, state);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, nullptr));
  apply_web_settings(view, config);

  GtkWidget* window = gtk_application_window_new(state.app);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_icon_name(GTK_WINDOW(window), state.context->config.identifier.c_str());

  // The configured sizes are those of the content, the web view: the menu bar, which the
  // window carries on Linux, comes on top of them. It is this box's (GTK 3's application window
  // would add one of its own above it).
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  GtkWidget* menubar = toolkit::new_menu_bar(gtk_application_get_menubar(state.app));
  const int menubar_height = toolkit::natural_height(menubar);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  toolkit::box_append(GTK_BOX(box), menubar);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  toolkit::box_append(GTK_BOX(box), GTK_WIDGET(view));
  toolkit::set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height) + menubar_height);
  keep_content_size(GTK_WINDOW(window), GTK_WIDGET(view), static_cast<int>(config.width),
                    static_cast<int>(config.height));
  if (config.min_width || config.min_height)
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(config.min_width.value_or(-1)),
                                static_cast<int>(config.min_height.value_or(-1)));

  state.windows[config.label] = GTK_WINDOW(window);
  state.web_views[config.label] = view;
  auto* cleanup = new WindowCleanup{&state, config.label};
  toolkit::on_close_request(GTK_WINDOW(window), close_request_cb, cleanup);
  g_signal_connect_data(window, "destroy", G_CALLBACK(window_destroy_cb), cleanup, free_cleanup,
                        GConnectFlags{});

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), &state);
  attach_to_web_view(view, state);
  if (state.on_web_view) state.on_web_view(view, state);
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.visible) toolkit::present(GTK_WINDOW(window));
  if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, start_address(config).c_str());
  return GTK_WINDOW(window);
}

}  // namespace quorvex
