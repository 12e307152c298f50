// The drop target of GTK 4: WebKitGTK gives the page the drag events but withholds the dropped
// files, so the host takes the drop itself, in the capture phase, before the web view.
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

std::vector<std::string> dropped_paths(const GValue* value) {
  std::vector<std::string> paths;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  for (GSList* l = files; l; l = l->next) {
    if (char* path = g_file_get_path(G_FILE(l->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free(files);
  return paths;
}

gboolean drop_cb(GtkDropTarget* target, const GValue* value, double x, double y, gpointer data) {
  auto* state = static_cast<AppState*>(data);
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  gboolean taken = FALSE;
  guard_entry([&] {
    std::vector<std::string> paths = dropped_paths(value);
    if (paths.empty()) return;
    GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target));
    take_dropped_files(*state, WEBKIT_WEB_VIEW(view), std::move(paths), x, y);
    taken = TRUE;
  });
  return taken;
}

}  // namespace

void attach_to_web_view(WebKitWebView* view, AppState& state) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_signal_connect(target, "drop", G_CALLBACK(drop_cb), &state);
  gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(target));
}

}  // namespace quorvex
