/*
 * Corrects a window's size once, so that its content widget gets the wanted width and height. A
 * tick callback looks at the content every frame until it has a size, then shifts the window's
 * default size by any difference and ends.
 */
#include "webkitgtk/gtk_window_size.h"

namespace quorvex {

namespace {

struct Wanted {
  GtkWindow* window;
  int width, height;
};

gboolean first_layout_cb(GtkWidget* content, GdkFrameClock*, gpointer data) {
  const auto* wanted = static_cast<Wanted*>(data);
  const int width = gtk_widget_get_width(content);
  const int height = gtk_widget_get_height(content);
  if (width <= 0 || height <= 0) return G_SOURCE_CONTINUE;  // not laid out yet
  // A window the user or the configuration made full screen or maximized keeps its size.
  if (!gtk_window_is_maximized(wanted->window) && !gtk_window_is_fullscreen(wanted->window) &&
      (width != wanted->width || height != wanted->height)) {
    int window_width = 0, window_height = 0;
    gtk_window_get_default_size(wanted->window, &window_width, &window_height);
    // Content 20 short in height makes the window 20 taller.
    gtk_window_set_default_size(wanted->window, window_width + wanted->width - width,
                                window_height + wanted->height - height);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void keep_content_size(GtkWindow* window, GtkWidget* content, int width, int height) {
  // The callback owns the `Wanted`: its deleter runs when the callback is removed, also if the
  // content goes first.
  gtk_widget_add_tick_callback(content, first_layout_cb, new Wanted{window, width, height},
                               [](gpointer data) { delete static_cast<Wanted*>(data); });
}

}  // namespace quorvex
