#pragma once
#include <gtk/gtk.h>

namespace quorvex {

// Makes the window's first size give `content` exactly width x height. The default size covers
// the whole window, and what GTK adds around the content differs by platform: nothing under X
// with a window manager's frame, a title bar of its own under Wayland (client-side
// decorations), which is known only once the window is laid out. So the content is measured at
// its first allocation and the window grown by what is missing, once.
void keep_content_size(GtkWindow* window, GtkWidget* content, int width, int height);

}  // namespace quorvex
