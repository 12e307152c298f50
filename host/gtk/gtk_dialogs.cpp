// GTK's native file chooser behind the dialog interface. Without a desktop portal GTK shows
// its own in-process chooser window; either way the answer comes back on the main thread.
#include "gtk/gtk_hooks.h"

namespace quorvex {

namespace {

struct ChooserRun {
  GtkFileChooserNative* chooser;
  std::function<void(DialogAnswer)> done;
};

std::string path_of(GFile* file) {
  char* path = g_file_get_path(file);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// The chosen local paths, as raw bytes; files without one (remote locations) are left out.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GListModel* files = gtk_file_chooser_get_files(chooser);
  const guint count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    GFile* file = G_FILE(g_list_model_get_item(files, i));
    if (std::string path = path_of(file); !path.empty()) paths.push_back(std::move(path));
    g_object_unref(file);
  }
  g_object_unref(files);
  return paths;
}

void chooser_response_cb(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
  DialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    if (!paths.empty()) answer = std::move(paths);
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(run->chooser);
  run->done(std::move(answer));
}

// One filter that admits the extensions of all the page's filters together.
void apply_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  if (filters.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string name;
  for (const auto& f : filters) {
    if (!name.empty() && !f.name.empty()) name += ", ";
    name += f.name;
    for (const auto& extension : f.extensions) {
      // A suffix matches without regard to case, as file types are named on this desktop.
      if (extension == "*")
        gtk_file_filter_add_pattern(filter, "*");
      else
        gtk_file_filter_add_suffix(filter, extension.c_str());
    }
  }
  if (!name.empty()) gtk_file_filter_set_name(filter, name.c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_file_chooser_set_filter(chooser, filter);
  g_object_unref(filter);
}

class NativeDialogs final : public DialogProvider {
 public:
  explicit NativeDialogs(AppState& state) : state_(state) {}

  void show(const DialogRequest& request, std::function<void(DialogAnswer)> done) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request.kind == DialogKind::Save)
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
    else if (request.directory)
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    auto parent = state_.windows.find(request.window_label);
    GtkWindow* window = parent == state_.windows.end() ? nullptr : parent->second;
    // A dialog without a title has no name for screen readers or window lists.
    const char* fallback_title = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "Save File"
                                 : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder"
                                                                                   : "Open File";
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : fallback_title, window, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
    if (request.kind == DialogKind::Open)
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.folder) {
      GFile* folder = g_file_new_for_path(request.folder->c_str());
      gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
      g_object_unref(folder);
    }
    if (request.file_name && request.kind == DialogKind::Save)
      gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    if (!request.directory) apply_filters(chooser, request.filters);
    auto* run = new ChooserRun{native, std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(chooser_response_cb), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

 private:
  AppState& state_;
};

}  // namespace

std::shared_ptr<DialogProvider> make_native_dialogs(AppState& state) {
  return std::make_shared<NativeDialogs>(state);
}

}  // namespace quorvex
