/* A small GTK program that offers files for dragging, as a file manager would: a window titled
 * "drag-source" whose whole area starts a drag of the files named on the command line.
 *   drag_source FILE... */
#include <gtk/gtk.h>

static char** paths;

static GdkContentProvider* prepare_cb(GtkDragSource* source, double x, double y, gpointer data) {
  GSList* files = NULL;
  for (char** p = paths; *p; ++p) files = g_slist_append(files, g_file_new_for_path(*p));
  GdkFileList* list = gdk_file_list_new_from_list(files);
  g_slist_free_full(files, g_object_unref);
  GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  return provider;
}

static void activate_cb(GtkApplication* app, gpointer data) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* label = gtk_label_new("drag me");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(prepare_cb), NULL);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  paths = argv + 1;
  GtkApplication* app = gtk_application_new("com.quorvex.dragsource", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate_cb), NULL);
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
