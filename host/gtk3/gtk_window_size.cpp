/*
 * Corrects a window's size once, so that its content widget gets the wanted width and height
 * whatever else the window holds. A "size-allocate" handler waits for the first real allocation,
 * resizes the window by what the content lacks or has too much, and disconnects itself.
 */
#include "webkitgtk/gtk_window_size.h"

namespace quorvex {

namespace {

struct Wanted {
  GtkWindow* window;
  int width, height;
  // Filled in after connecting, which returns the id; the callback needs it to disconnect itself.
  gulong handler = 0;
};

void first_allocation_cb(GtkWidget* content, GdkRectangle* allocation, gpointer data) {
  auto* wanted = static_cast<Wanted*>(data);
  const int width = allocation->width;
  const int height = allocation->height;
  if (width <= 1 || height <= 1) return;  // not laid out yet
  // A window the user or the configuration made full screen or maximized keeps its size.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(wanted->window));
  const bool fixed = surface && (gdk_window_get_state(surface) &
                                 (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  if (!fixed && (width != wanted->width || height != wanted->height)) {
    int window_width = 0, window_height = 0;
    gtk_window_get_size(wanted->window, &window_width, &window_height);
    // With 600 wanted, 570 allocated and a window height of 627, the new height is 627 + 600 - 570
    // = 657.
    gtk_window_resize(wanted->window, window_width + wanted->width - width,
                      window_height + wanted->height - height);
  }
  g_signal_handler_disconnect(content, wanted->handler);  // frees `wanted`
}

}  // namespace

void keep_content_size(GtkWindow* window, GtkWidget* content, int width, int height) {
  auto* wanted = new Wanted{window, width, height};
  wanted->handler = g_signal_connect_data(
      content, "size-allocate", G_CALLBACK(first_allocation_cb), wanted,
      +[](gpointer data, GClosure*) { delete static_cast<Wanted*>(data); }, GConnectFlags{});
}

}  // namespace quorvex
