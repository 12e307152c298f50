// GTK's native file chooser behind the dialog interface. Without a desktop portal GTK shows
// its own in-process chooser window; either way the answer comes back on the main thread.
#include <sys/stat.h>

#include <utility>

#include "files/dialog_commands.h"
#include "glib/gobject_ptr.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

class NativeDialogs;

// One dialog on screen, until it is answered; dropped unanswered, it answers with a cancel.
struct ChooserRun {
  NativeDialogs* dialogs;
  GObjectPtr<GtkFileChooserNative> chooser;
  DialogRequest request;
  std::function<void(DialogAnswer)> done;
  ~ChooserRun() {
    if (done) guard_entry([this] { std::exchange(done, nullptr)(std::nullopt); });
  }
};

void confirm_saved_name(std::unique_ptr<ChooserRun> run, const std::string& path);

void chooser_response_cb(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
  // Should anything below throw, `done` still answers: a cancel.
  guard_entry(
      [&] {
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT)
          paths = toolkit::chosen_paths(GTK_FILE_CHOOSER(dialog));
        gtk_native_dialog_destroy(dialog);
        run->chooser.reset();
        if (paths.empty()) return std::exchange(run->done, nullptr)(std::nullopt);
        if (run->request.kind == DialogKind::Save) {
          return confirm_saved_name(std::move(run), paths.front());
        }
        std::exchange(run->done, nullptr)(std::move(paths));
      },
      [&] {
        if (run && run->done) std::exchange(run->done, nullptr)(std::nullopt);
      });
}

// One filter that admits the extensions of all the page's filters together.
void apply_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  if (filters.empty()) return;
  auto owned = GObjectPtr<GtkFileFilter>::adopt(toolkit::new_file_filter());
  GtkFileFilter* filter = owned.get();
  std::string name;
  for (const auto& f : filters) {
    if (!name.empty() && !f.name.empty()) name += ", ";
    name += f.name;
    for (const auto& extension : f.extensions) {
      // A suffix matches without regard to case, as file types are named on this desktop.
      if (extension == "*")
        gtk_file_filter_add_pattern(filter, "*");
      else
        toolkit::add_suffix(filter, extension.c_str());
    }
  }
  if (!name.empty()) gtk_file_filter_set_name(filter, name.c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  gtk_file_chooser_set_filter(chooser, filter);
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
    // A dialog without a title has no name for screen readers or window lists.
    const char* fallback_title = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "Save File"
                                 : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder"
                                                                                   : "Open File";
    auto native = GObjectPtr<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(request.title ? request.title->c_str() : fallback_title,
                                    window(request.window_label), action, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native.get()), TRUE);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
    if (request.kind == DialogKind::Open)
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.folder) toolkit::set_chooser_folder(chooser, request.folder->c_str());
    if (request.file_name && request.kind == DialogKind::Save)
      gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    if (!request.directory) apply_filters(chooser, request.filters);
    auto* run = new ChooserRun{this, native, request, std::move(done)};
    g_signal_connect(native.get(), "response", G_CALLBACK(chooser_response_cb), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native.get()));
  }

  GtkWindow* window(const std::string& label) const {
    auto parent = state_.windows.find(label);
    return parent == state_.windows.end() ? nullptr : parent->second;
  }

 private:
  AppState& state_;
};

std::string shown(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The chooser asked about replacing the name the user typed, not the one with the extension
// appended: if that one exists, ask again; "Cancel" goes back to the chooser.
void ask_to_replace(std::unique_ptr<ChooserRun> run, std::string path) {
  const std::string name = shown(g_filename_display_basename(path.c_str()));
  char* folder_bytes = g_path_get_dirname(path.c_str());
  const std::string folder = shown(g_filename_display_name(folder_bytes));
  g_free(folder_bytes);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_message_dialog_new(
      run->dialogs->window(run->request.window_label), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "A file named \u201c%s\u201d already exists. Do you want to replace it?",
      name.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.",
      folder.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  struct Ask {
    std::unique_ptr<ChooserRun> run;
    std::string path;
  };
  auto* ask = new Ask{std::move(run), std::move(path)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* ask = static_cast<Ask*>(data);
        guard_entry([&] {
          toolkit::destroy_window(GTK_WINDOW(d));
          if (!ask->run || !ask->run->done) return;
          std::unique_ptr<ChooserRun> run = std::move(ask->run);
          if (response == GTK_RESPONSE_ACCEPT)
            return std::exchange(run->done, nullptr)(std::vector<std::string>{ask->path});
          if (response == GTK_RESPONSE_CANCEL) {
            // Back to the chooser, in that folder with that name.
            DialogRequest again = run->request;
            again.folder = shown(g_path_get_dirname(ask->path.c_str()));
            again.file_name = shown(g_filename_display_basename(ask->path.c_str()));
            return run->dialogs->show(again, std::exchange(run->done, nullptr));
          }
          // Closed without an answer: a cancel of the whole dialog.
          std::exchange(run->done, nullptr)(std::nullopt);
        });
      }),
      ask,
      +[](gpointer data, GClosure*) {
        auto* ask = static_cast<Ask*>(data);
        guard_entry([&] {
          if (ask->run && ask->run->done) std::exchange(ask->run->done, nullptr)(std::nullopt);
        });
        delete ask;
      },
      GConnectFlags(0));
  toolkit::present(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void confirm_saved_name(std::unique_ptr<ChooserRun> run, const std::string& path) {
  std::string completed = with_allowed_extension(path, run->request.filters);
  if (completed == path) return std::exchange(run->done, nullptr)(std::vector<std::string>{path});
  // Whether the completed name exists is a question for the disk: off the main thread.
  auto* pending = run.release();
  auto exists = std::make_shared<bool>(false);
  // Made before the answer takes the name away.
  auto look = [completed, exists] {
    struct stat st;
    *exists = ::lstat(completed.c_str(), &st) == 0;
  };
  run_then_on_main(std::move(look), [pending, completed = std::move(completed), exists]() mutable {
    std::unique_ptr<ChooserRun> run(pending);
    guard_entry(
        [&] {
          if (!*exists)
            return std::exchange(run->done, nullptr)(std::vector<std::string>{completed});
          ask_to_replace(std::move(run), std::move(completed));
        },
        [&] {
          if (run && run->done) std::exchange(run->done, nullptr)(std::nullopt);
        });
  });
}

}  // namespace

void show_message_dialog(GtkWindow* parent, MessageRequest request,
                         std::function<void(bool)> done) {
  // GTK 4.8 has no alert dialog object yet; the message dialog is the one it offers.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                              : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // Screen readers announce the dialog by this name: its title, or else the message itself.
  toolkit::set_accessible_name(dialog,
                               (request.title.empty() ? request.message : request.title).c_str());
  if (request.cancel_label)
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        guard_entry([&] {
          if (*fn) std::exchange(*fn, nullptr)(response == GTK_RESPONSE_OK);
        });
        toolkit::destroy_window(GTK_WINDOW(d));
      }),
      callback,
      +[](gpointer data, GClosure*) {
        // Destroyed without an answer (the window went away): that is no confirmation.
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        guard_entry([&] {
          if (*fn) (*fn)(false);
        });
        delete fn;
      },
      GConnectFlags(0));
  toolkit::present(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void show_error_alert(GtkWindow* parent, const std::string& title, const std::string& heading,
                      const std::string& detail, GtkButtonsType buttons) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, buttons,
                                             "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // GTK 3 would name it after the message's kind: "Error".
  toolkit::set_accessible_name(dialog, title.c_str());
  // GTK 4.8 reads the stock button's mnemonic label out as "_OK OK"; give it its plain name.
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
    toolkit::set_accessible_name(ok, "OK");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer) {
                     toolkit::destroy_window(GTK_WINDOW(d));
                   }),
                   nullptr);
  toolkit::present(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::shared_ptr<DialogProvider> make_native_dialogs(AppState& state) {
  return std::make_shared<NativeDialogs>(state);
}

}  // namespace quorvex
