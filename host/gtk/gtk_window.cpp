#include "gtk/gtk_window.h"

#include "gtk/gtk_hooks.h"
#include "gtk/gtk_window_size.h"

namespace quorvex {

namespace {

// The start address: the configured entry document "index.html" maps to the bare origin;
// another page path is joined to it.
std::string start_address(const WindowConfig& config) {
  if (config.url.empty() || config.url == "index.html") return std::string(kPageOrigin);
  if (config.url.find("://") != std::string::npos) return config.url;
  return std::string(kPageOrigin) + (config.url.front() == '/' ? "" : "/") + config.url;
}

// Schemes belong to the web context and can be registered once per process.
void register_schemes_once(WebKitWebContext* context, AppState& state) {
  static bool done = false;
  if (done) return;
  done = true;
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

gboolean close_request_cb(GtkWindow*, gpointer) {
  // No close listener can hold the window open.
  return FALSE;
}

struct WindowCleanup {
  AppState* state;
  std::string label;
};

void window_destroy_cb(GtkWidget*, gpointer data) {
  auto* cleanup = static_cast<WindowCleanup*>(data);
  cleanup->state->windows.erase(cleanup->label);
  cleanup->state->web_views.erase(cleanup->label);
}

void free_cleanup(gpointer data, GClosure*) { delete static_cast<WindowCleanup*>(data); }

}  // namespace

Result<GtkWindow*> create_window(AppState& state, const WindowConfig& config) {
  if (state.windows.contains(config.label))
    return fail("a window labelled \"" + config.label + "\" already exists");

  WebKitWebContext* context = webkit_web_context_get_default();
  register_schemes_once(context, state);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_page_scripts(content, state);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, nullptr));
  g_object_unref(content);
  apply_web_settings(view, config);

  GtkWidget* window = gtk_application_window_new(state.app);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_icon_name(GTK_WINDOW(window), state.context->config.identifier.c_str());

  // The configured sizes are those of the content, the web view: the menu bar, which the
  // window carries on Linux, comes on top of them.
  GtkWidget* menubar =
      gtk_popover_menu_bar_new_from_model(gtk_application_get_menubar(state.app));
  int menubar_height = 0;
  gtk_widget_measure(menubar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &menubar_height, nullptr,
                     nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), menubar);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height) + menubar_height);
  keep_content_size(GTK_WINDOW(window), GTK_WIDGET(view), static_cast<int>(config.width),
                    static_cast<int>(config.height));
  if (config.min_width || config.min_height)
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(config.min_width.value_or(-1)),
                                static_cast<int>(config.min_height.value_or(-1)));

  state.windows[config.label] = GTK_WINDOW(window);
  state.web_views[config.label] = view;
  g_signal_connect(window, "close-request", G_CALLBACK(close_request_cb), nullptr);
  g_signal_connect_data(window, "destroy", G_CALLBACK(window_destroy_cb),
                        new WindowCleanup{&state, config.label}, free_cleanup, GConnectFlags{});

  attach_to_web_view(view, state);
  if (state.on_web_view) state.on_web_view(view, state);
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.visible) gtk_window_present(GTK_WINDOW(window));
  if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, start_address(config).c_str());
  return GTK_WINDOW(window);
}

}  // namespace quorvex
