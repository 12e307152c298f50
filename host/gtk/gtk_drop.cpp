// Files dropped from other applications. WebKitGTK gives the page the drag events but withholds
// the dropped files, so the host takes the drop itself (capture phase, before the web view) and
// hands the page a DOM drop whose files it reads through one-time URLs of this drop only.
#include <nlohmann/json.hpp>

#include "gtk/gtk_hooks.h"
#include "gtk/gtk_main_thread.h"
#include "gtk/gtk_response.h"

namespace quorvex {

namespace scripts {
extern const std::string_view file_drop;
}

namespace {

// The page's own scripts never see this world; it shares only the DOM with them.
constexpr const char* kDropWorld = "quorvex-drop";

struct ViewRef {
  AppState* state;
  GWeakRef view;
};

void deliver_to_page(WebKitWebView* view, double x, double y,
                     const std::vector<DroppedFile>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : files)
    list.push_back({{"name", f.name}, {"type", f.type}, {"size", f.size}, {"url", f.url}});
  const std::string script = "(" + std::string(scripts::file_drop) + ")(" +
                             nlohmann::json(x).dump() + ", " + nlohmann::json(y).dump() + ", " +
                             list.dump() + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      kDropWorld, nullptr, nullptr, nullptr, nullptr);
}

gboolean drop_cb(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
  auto* state = static_cast<AppState*>(data);
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  std::vector<std::string> paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* l = files; l; l = l->next) {
    if (char* path = g_file_get_path(G_FILE(l->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free(files);
  if (paths.empty()) return FALSE;

  // The view this controller is attached to; it may be gone when the worker is done.
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
  auto ref = std::make_shared<ViewRef>();
  ref->state = state;
  g_weak_ref_init(&ref->view, widget);
  // Looking at the files touches the disk: off the main thread.
  run_on_worker([ref, paths = std::move(paths), x, y] {
    auto dropped = ref->state->drops.add_drop(paths);
    ref->state->videos.remember_drop(paths);
    post_to_main([ref, dropped = std::move(dropped), x, y] {
      if (GObject* view = static_cast<GObject*>(g_weak_ref_get(&ref->view))) {
        if (!dropped.empty()) deliver_to_page(WEBKIT_WEB_VIEW(view), x, y, dropped);
        g_object_unref(view);
      }
      g_weak_ref_clear(&ref->view);
    });
  });
  return TRUE;
}

void drop_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<AppState*>(data);
  answer_from_worker(request, [state](const Request& plain) {
    return respond_drop_request(state->drops, plain);
  });
}

}  // namespace

void install_drop_scheme(WebKitWebContext* context, AppState& state) {
  webkit_web_context_register_uri_scheme(context, std::string(kDropScheme).c_str(),
                                         drop_request_cb, &state, nullptr);
}

void attach_to_web_view(WebKitWebView* view, AppState& state) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_signal_connect(target, "drop", G_CALLBACK(drop_cb), &state);
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(target));
}

}  // namespace quorvex
