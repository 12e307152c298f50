#pragma once
// The building blocks the shared code (host/webkitgtk/) asks of the toolkit, in GTK 4.
// host/gtk3/toolkit.h has the same functions for GTK 3.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "glib/signal_data.h"

namespace quorvex::toolkit {

// Opens the display; false when there is none.
inline bool init_check() { return gtk_init_check(); }

// Lets the icon theme look into the GResource folder `path` as well.
inline void add_icon_resource_path(const char* path) {
  if (GdkDisplay* display = gdk_display_get_default())
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), path);
}

inline GtkWindow* new_window() { return GTK_WINDOW(gtk_window_new()); }
inline void set_child(GtkWindow* window, GtkWidget* child) { gtk_window_set_child(window, child); }
inline GtkWidget* child_of(GtkWindow* window) { return gtk_window_get_child(window); }
// Adds `child` at the end of the box; it takes what space its expand flags ask for.
inline void box_append(GtkBox* box, GtkWidget* child) { gtk_box_append(box, child); }
inline void add_css_class(GtkWidget* widget, const char* name) {
  gtk_widget_add_css_class(widget, name);
}
// Shows the window with everything in it and brings it to the front.
inline void present(GtkWindow* window) { gtk_window_present(window); }
inline void destroy_window(GtkWindow* window) { gtk_window_destroy(window); }

// The menu bar of the application's menu model.
inline GtkWidget* new_menu_bar(GMenuModel* model) {
  return gtk_popover_menu_bar_new_from_model(model);
}
// The height `widget` asks for at its natural width.
inline int natural_height(GtkWidget* widget) {
  int height = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
  return height;
}
inline int width_of(GtkWidget* widget) { return gtk_widget_get_width(widget); }
inline int height_of(GtkWidget* widget) { return gtk_widget_get_height(widget); }

inline void minimize(GtkWindow* window) { gtk_window_minimize(window); }
inline bool is_fullscreen(GtkWindow* window) { return gtk_window_is_fullscreen(window); }
inline bool is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }
inline bool is_minimized(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

// Calls `fn(data)` when the user asks to close the window; `fn` returns TRUE to keep it open.
inline void on_close_request(GtkWindow* window, CloseRequest fn, gpointer data) {
  connect_owning(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer call) -> gboolean {
                   return (*static_cast<CloseRequestCall*>(call))();
                 }),
                 new CloseRequestCall{fn, data});
}

// The name assistive technology reads for `widget`.
inline void set_accessible_name(GtkWidget* widget, const char* name) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

// A file chooser's chosen local paths, as raw bytes; files without one are left out.
inline std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GListModel* files = gtk_file_chooser_get_files(chooser);
  const guint count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    auto* file = G_FILE(g_list_model_get_item(files, i));
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  g_object_unref(files);
  return paths;
}
inline void set_chooser_folder(GtkFileChooser* chooser, const char* folder) {
  GFile* file = g_file_new_for_path(folder);
  gtk_file_chooser_set_current_folder(chooser, file, nullptr);
  g_object_unref(file);
}
// A new, empty file filter with one reference, the caller's (GTK 4's filters are plain objects;
// the chooser takes a reference of its own).
inline GtkFileFilter* new_file_filter() { return gtk_file_filter_new(); }
// Admits names ending in ".suffix", in any case.
inline void add_suffix(GtkFileFilter* filter, const char* suffix) {
  gtk_file_filter_add_suffix(filter, suffix);
}

// When a recent file's entry last changed, in seconds since 1970.
inline gint64 recent_modified(GtkRecentInfo* info) {
  GDateTime* modified = gtk_recent_info_get_modified(info);
  return modified ? g_date_time_to_unix(modified) : 0;
}

// Closing the window hides it, to be shown again later.
inline void hide_on_close(GtkWindow* window) { gtk_window_set_hide_on_close(window, TRUE); }

}  // namespace quorvex::toolkit
