#pragma once
// The building blocks the shared code (host/webkitgtk/) asks of the toolkit, in GTK 3.
// host/gtk4/toolkit.h has the same functions for GTK 4.
#include <gtk/gtk.h>

#include <cctype>
#include <string>
#include <vector>

#include "glib/signal_data.h"

namespace quorvex::toolkit {

// Opens the display; false when there is none.
inline bool init_check() { return gtk_init_check(nullptr, nullptr); }

// Lets the icon theme look into the GResource folder `path` as well.
inline void add_icon_resource_path(const char* path) {
  if (gdk_display_get_default())
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_default(), path);
}

inline GtkWindow* new_window() { return GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)); }
// GTK 3 widgets start hidden: the child is shown with everything in it, the window when it is
// presented.
inline void set_child(GtkWindow* window, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_widget_show_all(child);
}
inline GtkWidget* child_of(GtkWindow* window) { return gtk_bin_get_child(GTK_BIN(window)); }
// Adds `child` at the end of the box; it takes what space its expand flags ask for.
inline void box_append(GtkBox* box, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(box), child);
}
inline void add_css_class(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}
// Shows the window with everything in it and brings it to the front.
inline void present(GtkWindow* window) { gtk_window_present(window); }
inline void destroy_window(GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// The menu bar of the application's menu model.
inline GtkWidget* new_menu_bar(GMenuModel* model) {
  GtkWidget* bar = gtk_menu_bar_new_from_model(model);
  gtk_widget_show_all(bar);  // hidden items would take no room when it is measured
  return bar;
}
// The height `widget` asks for at its natural width.
inline int natural_height(GtkWidget* widget) {
  int height = 0;
  gtk_widget_get_preferred_height(widget, nullptr, &height);
  return height;
}
inline int width_of(GtkWidget* widget) { return gtk_widget_get_allocated_width(widget); }
inline int height_of(GtkWidget* widget) { return gtk_widget_get_allocated_height(widget); }

inline void minimize(GtkWindow* window) { gtk_window_iconify(window); }
inline bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & flag);
}
inline bool is_fullscreen(GtkWindow* window) {
  return window_state_has(window, GDK_WINDOW_STATE_FULLSCREEN);
}
inline bool is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window); }
inline bool is_minimized(GtkWindow* window) {
  return window_state_has(window, GDK_WINDOW_STATE_ICONIFIED);
}

// Calls `fn(data)` when the user asks to close the window; `fn` returns TRUE to keep it open.
inline void on_close_request(GtkWindow* window, CloseRequest fn, gpointer data) {
  connect_owning(window, "delete-event",
                 G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer call) -> gboolean {
                   return (*static_cast<CloseRequestCall*>(call))();
                 }),
                 new CloseRequestCall{fn, data});
}

// The name assistive technology reads for `widget`.
inline void set_accessible_name(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

// A file chooser's chosen local paths, as raw bytes; files without one are left out.
inline std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* l = names; l; l = l->next) paths.emplace_back(static_cast<char*>(l->data));
  g_slist_free_full(names, g_free);
  return paths;
}
inline void set_chooser_folder(GtkFileChooser* chooser, const char* folder) {
  gtk_file_chooser_set_current_folder(chooser, folder);
}
// A new, empty file filter with one reference, the caller's. GTK 3's filters start floating, and
// a chooser that is given a floating filter takes that reference as its own: a caller that also
// gave it back would free the filter under the chooser. Sunk here, every toolkit hands out the
// same plain reference, and the chooser takes one of its own.
inline GtkFileFilter* new_file_filter() {
  return GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
}
// Admits names ending in ".suffix", in any case (GTK 3 has no suffix rule: a pattern with both
// cases of each letter, "*.[pP][nN][gG]").
inline void add_suffix(GtkFileFilter* filter, const char* suffix) {
  std::string pattern = "*.";
  for (const char* c = suffix; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else if (*c == '*' || *c == '?' || *c == '[' || *c == ']' || *c == '\\') {
      pattern += '\\';
      pattern += *c;
    } else {
      pattern += *c;
    }
  }
  gtk_file_filter_add_pattern(filter, pattern.c_str());
}

// When a recent file's entry last changed, in seconds since 1970.
inline gint64 recent_modified(GtkRecentInfo* info) {
  return static_cast<gint64>(gtk_recent_info_get_modified(info));
}

// Closing the window hides it, to be shown again later.
inline void hide_on_close(GtkWindow* window) {
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

}  // namespace quorvex::toolkit
