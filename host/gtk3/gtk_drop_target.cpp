// The drop target of GTK 3. WebKit2GTK hands the page the drag events, but its drop carries no
// files (only the types "text/uri-list" and "text/html"), and the host must see the files itself
// anyway (see gtk_drop.cpp); so it takes the drop of a file list before the web view's handler:
// on "drag-drop" it asks for the list and stops the signal there; the list arrives in
// "drag-data-received", which it also keeps from the web view. Other drops (text, a link) go to
// the web view as before.
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

struct DropSite {
  AppState* state;
  bool asked = false;  // the file list of a drop is on its way
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

gboolean drag_drop_cb(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  gboolean taken = FALSE;
  guard_entry([&] {
    if (!g_list_find(gdk_drag_context_list_targets(context), uri_list())) return;
    site->asked = true;
    gtk_drag_get_data(view, context, uri_list(), time);
    taken = TRUE;
  });
  return taken;
}

void drag_data_received_cb(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* site = static_cast<DropSite*>(data);
  if (!site->asked) return;
  site->asked = false;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  bool taken = false;
  guard_entry([&] {
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** uri = uris; *uri; ++uri) {
        if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    taken = !paths.empty();
    take_dropped_files(*site->state, WEBKIT_WEB_VIEW(view), std::move(paths), x, y);
  });
  gtk_drag_finish(context, taken, FALSE, time);
}

}  // namespace

void attach_to_web_view(WebKitWebView* view, AppState& state) {
  auto* site = new DropSite{&state};
  g_object_set_data_full(G_OBJECT(view), "quorvex-drop-site", site,
                         [](gpointer data) { delete static_cast<DropSite*>(data); });
  g_signal_connect(view, "drag-drop", G_CALLBACK(drag_drop_cb), site);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(drag_data_received_cb), site);
}

}  // namespace quorvex
