// The window's document on the GTK side. The page owns the document and carries out Open…,
// Save and the rest; the host's menu items and keys send it the command and wait for it to end.
// The host keeps what the window must know without asking the page: the project's name and
// whether work is unsaved (for the title and the close question).
#include "webkitgtk/gtk_project.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "glib/gobject_ptr.h"
#include "project/project_files.h"
#include "support/paths.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_launch_files.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

// The key looked up in `windows` and `web_views`. Page commands, the undo fallback and the
// recovery offer all go to this one window, whatever label the caller was dealing with.
constexpr const char* kMainLabel = "main";
// Stored with the entry in the recent list. `fill_recent_menu` does not look at it: it recognises
// a project by its URI.
constexpr const char* kProjectType = "application/x-quorvex-project";
constexpr int kRecentLimit = 10;

// Drops every underscore, so "_Don't Save" gives "Don't Save". A doubled underscore, GTK's way to
// write a literal one, would vanish too, so labels passed here must not need one.
std::string menu_display_text_of(std::string_view label) {
  std::string out;
  for (char c : label)
    if (c != '_') out.push_back(c);
  return out;
}

// Dispatches the command to the page and waits for the work it leaves in the event. A page
// that has not mounted its editor yet (just after a start) is asked again for a while.
constexpr const char* kPageCommand =
    "for (let tries = 0; tries < (retry ? 200 : 1); tries++) {\n"
    "  if (tries > 0) await new Promise((resolve) => setTimeout(resolve, 50));\n"
    "  const detail = {command};\n"
    "  const event = new CustomEvent('quorvex:command', {detail, cancelable: true});\n"
    "  if (window.dispatchEvent(event)) continue;\n"
    "  let succeeded = false;\n"
    "  try { succeeded = (await detail.result) === true; } catch (e) {}\n"
    "  return succeeded ? 2 : 1;\n"
    "}\n"
    "return 0;";

// Carries the callback through the C call as its user data. `done` gets (taken, succeeded): the
// script's 0 becomes (false, false), 1 becomes (true, false) and 2 becomes (true, true).
struct PageCommand {
  std::function<void(bool, bool)> done;
};

// Takes back ownership of the PageCommand first, so it is freed on every path, even when the work
// below throws.
void page_command_cb(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PageCommand> command(static_cast<PageCommand*>(data));
  guard_entry([&] {
    GError* error = nullptr;
    int outcome = 0;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error)) {
      // Any other kind of value leaves `outcome` at 0, which reads as a command nobody took.
      if (jsc_value_is_number(value)) outcome = jsc_value_to_int32(value);
      g_object_unref(value);
    }
    if (error) g_error_free(error);  // the page went away: nothing took the command
    if (command->done) std::exchange(command->done, nullptr)(outcome > 0, outcome == 2);
  });
}

// With `retry`, the script dispatches up to 200 times with 50 ms between tries, so it gives up
// after 199 waits, about 10 seconds. Without it there is a single try. The page takes a command by
// cancelling the event; an event left uncancelled counts as not taken.
void call_page(WebKitWebView* view, std::string_view command, bool retry,
               std::function<void(bool, bool)> done) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The "s" format copies the text into the variant, so the temporary string may die at the end of
  // this statement.
  g_variant_dict_insert(&arguments, "command", "s", std::string(command).c_str());
  // Numbers, strings and dictionaries only: the retry switch travels as a number.
  g_variant_dict_insert(&arguments, "retry", "u", retry ? 1U : 0U);
  // Held here for the call, whatever the engine does with a floating reference.
  GVariant* args = g_variant_ref_sink(g_variant_dict_end(&arguments));
  // The length -1 marks the script as null-terminated, and the null world name runs it in the
  // page's own script world, where the page's listeners can read `detail`. The PageCommand belongs
  // to the callback from here on.
  webkit_web_view_call_async_javascript_function(view, kPageCommand, -1, args, nullptr, nullptr,
                                                 nullptr, page_command_cb,
                                                 new PageCommand{std::move(done)});
  g_variant_unref(args);
}

// A command that must reach the page once it has loaded (the restore offer comes at start-up).
struct PendingCommand {
  std::string command;
  std::function<void(bool, bool)> done;
  // Known only after connecting, so it is filled in afterwards; the callback needs it to
  // disconnect itself.
  gulong handler = 0;
};

void pending_loaded_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal also reports the start and the commit of a load, when the page's scripts cannot be
  // counted on to listen.
  if (event != WEBKIT_LOAD_FINISHED) return;
  guard_entry([&] {
    auto* pending = static_cast<PendingCommand*>(data);
    // Both members are taken out before the disconnect, because `pending` must not be touched
    // after it. Disconnecting also keeps a later reload from sending the command again.
    std::string command = pending->command;
    auto done = std::move(pending->done);
    g_signal_handler_disconnect(view, pending->handler);  // frees `pending`
    call_page(view, command, true, std::move(done));
  });
}

void call_page_when_loaded(WebKitWebView* view, std::string_view command,
                           std::function<void(bool, bool)> done) {
  // "Not loading" alone is not enough: a view that has not begun its first load is not loading
  // either, but its progress is still below 1.0.
  if (!webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0)
    return call_page(view, command, true, std::move(done));
  // Owned by the signal connection. If the view goes away before a load finishes, the destroy
  // notify frees it and `done` is never called.
  auto* pending = new PendingCommand{std::string(command), std::move(done)};
  pending->handler = g_signal_connect_data(
      view, "load-changed", G_CALLBACK(pending_loaded_cb), pending,
      +[](gpointer data, GClosure*) { delete static_cast<PendingCommand*>(data); },
      GConnectFlags{});
}

// Uses `find` rather than `[]`, so asking about an unknown label does not add an empty entry to
// the map.
GtkWindow* window_of(AppState& state, const std::string& label) {
  auto it = state.windows.find(label);
  return it == state.windows.end() ? nullptr : it->second;
}

// "trip — Quorvex" once saved, "trip • Quorvex" with unsaved changes ("Untitled" before the
// first save), and the product's name alone for a fresh window.
std::string title_for(const std::string& product, const DocumentState& document) {
  if (!document.name && !document.dirty) return product;
  const std::string name = document.name.value_or("Untitled");
  return name + (document.dirty ? " \u2022 " : " \u2014 ") + product;
}

// ---- the question before a window with unsaved work closes -----------------------------------

// A button with a mnemonic (Alt and the underlined letter), named for screen readers without
// the marker (GTK 4.8 would read "_Save Save").
void add_button(GtkWidget* dialog, const char* label, int response) {
  GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label, response);
  const std::string plain = menu_display_text_of(label);
  toolkit::set_accessible_name(button, plain.c_str());
}

// What the dialog's response comes down to; see the mapping in `ask_before_closing`.
enum class CloseAnswer { save, discard, cancel };

// Shows the question and returns at once; the answer arrives later through `done`. It is called
// once: by the response, or with `cancel` when the dialog goes away without one.
void ask_before_closing(GtkWindow* parent, const std::string& name,
                        std::function<void(CloseAnswer)> done) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const std::string question = "Save changes to \u201c" + name + "\u201d?";
  // The question is passed as an argument to "%s", never as the format itself: a project named
  // "50% sure" would otherwise be read as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "If you don't save, your changes will be lost.");
  gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
  toolkit::set_accessible_name(dialog, question.c_str());
  add_button(dialog, "_Don't Save", GTK_RESPONSE_REJECT);
  add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
  add_button(dialog, "_Save", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // On the heap because the dialog outlives this call. The signal connection owns it, and its
  // destroy notify deletes it.
  auto* callback = new std::function<void(CloseAnswer)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* fn = static_cast<std::function<void(CloseAnswer)>*>(data);
        // The dialog goes before the answer is acted on, since the answer may close the parent
        // window. The signal emission still under way keeps the closure, and with it `fn`, alive.
        toolkit::destroy_window(GTK_WINDOW(d));
        guard_entry([&] {
          // Escape or the dialog's own close button sends neither of the two responses, so it
          // falls through to `cancel` and nothing is lost.
          const CloseAnswer answer = response == GTK_RESPONSE_ACCEPT   ? CloseAnswer::save
                                     : response == GTK_RESPONSE_REJECT ? CloseAnswer::discard
                                                                       : CloseAnswer::cancel;
          // Emptied as it is called, so that the destroy notify finds nothing left to answer.
          if (*fn) std::exchange(*fn, nullptr)(answer);
        });
      }),
      callback,
      +[](gpointer data, GClosure*) {
        auto* fn = static_cast<std::function<void(CloseAnswer)>*>(data);
        guard_entry([&] {
          if (*fn) (*fn)(CloseAnswer::cancel);  // gone unanswered: the window stays
        });
        // Outside the guard, so the callback is freed even if answering threw.
        delete fn;
      },
      GConnectFlags(0));
  toolkit::present(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The flag must be set before the close is requested: `hold_close` lets a window marked `closing`
// go even while its document is still dirty. Without it the question would come up again.
void close_now(AppState& state, const std::string& label) {
  state.documents[label].closing = true;
  if (GtkWindow* window = window_of(state, label)) gtk_window_close(window);
}

// ---- recent projects ----------------------------------------------------------------------

GMenu* g_recent_menu = nullptr;  // the application's, for its whole life; main thread only

// Rebuilds the whole list in place. The GMenu is emptied and refilled, not replaced, so a menu bar
// showing it follows the change.
void fill_recent_menu(GtkRecentManager* manager) {
  if (!g_recent_menu) return;
  g_menu_remove_all(g_recent_menu);
  GList* items = gtk_recent_manager_get_items(manager);
  // Borrowed pointers into `items`, so the list may be freed only after the menu has been filled.
  std::vector<GtkRecentInfo*> projects;
  for (GList* l = items; l; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    const char* uri = gtk_recent_info_get_uri(info);
    // Only local files with the project suffix are kept; the recent list is shared by the
    // desktop's applications and holds all sorts of entries.
    if (uri && g_str_has_suffix(uri, ".quorvex") && g_str_has_prefix(uri, "file://"))
      projects.push_back(info);
  }
  std::sort(projects.begin(), projects.end(), [](GtkRecentInfo* a, GtkRecentInfo* b) {
    return toolkit::recent_modified(a) > toolkit::recent_modified(b);
  });
  int shown = 0;
  for (GtkRecentInfo* info : projects) {
    // Compares before counting: with 12 projects, ten are appended and the eleventh pass stops the
    // loop, leaving `shown` at 11. Afterwards it matters only whether it is zero.
    if (shown++ == kRecentLimit) break;
    g_autoptr(GMenuItem) item = g_menu_item_new(gtk_recent_info_get_display_name(info), nullptr);
    // The URI travels as the action's target, which is how the single "open-recent" action knows
    // which entry was chosen. The menu item takes over the floating variant.
    g_menu_item_set_action_and_target_value(item, "app.open-recent",
                                            g_variant_new_string(gtk_recent_info_get_uri(info)));
    g_menu_append_item(g_recent_menu, item);
  }
  if (shown == 0) g_menu_append(g_recent_menu, "No Recent Projects", "app.no-recent");
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
}

// The manager emits "changed" for additions too, so `add_recent_project` does not refresh the menu
// itself.
void recent_changed_cb(GtkRecentManager* manager, gpointer) {
  guard_entry([&] { fill_recent_menu(manager); });
}

// ---- actions ------------------------------------------------------------------------------

AppState* state_of(gpointer data) { return static_cast<AppState*>(data); }

// Sends the command once, without retrying, and ignores the outcome: a command chosen before the
// page listens is dropped.
void page_action(gpointer data, const char* command) {
  guard_entry([&] { run_page_command(*state_of(data), command, [](bool, bool) {}); });
}

// Undo and redo go to the page's history, unless a text field of the page has the focus: then
// its own undo applies, as the web view carries it out.
void history_action(gpointer data, const char* command, const char* editing_command) {
  guard_entry([&] {
    AppState* state = state_of(data);
    run_page_command(*state, command, [state, editing_command](bool taken, bool) {
      // `taken` is also false when the script call failed, so the editing command is the fallback
      // there as well.
      if (taken) return;
      // Looked up afresh, because the page answers later and the view may have gone by then.
      auto view = state->web_views.find(kMainLabel);
      if (view != state->web_views.end())
        webkit_web_view_execute_editing_command(view->second, editing_command);
    });
  });
}

void open_cb(GSimpleAction*, GVariant*, gpointer data) { page_action(data, "open"); }
void save_cb(GSimpleAction*, GVariant*, gpointer data) { page_action(data, "save"); }
void save_as_cb(GSimpleAction*, GVariant*, gpointer data) { page_action(data, "save-as"); }
void export_png_cb(GSimpleAction*, GVariant*, gpointer data) { page_action(data, "export-png"); }
void undo_cb(GSimpleAction*, GVariant*, gpointer data) {
  history_action(data, "undo", WEBKIT_EDITING_COMMAND_UNDO);
}
void redo_cb(GSimpleAction*, GVariant*, gpointer data) {
  history_action(data, "redo", WEBKIT_EDITING_COMMAND_REDO);
}
void open_recent_cb(GSimpleAction*, GVariant* parameter, gpointer data) {
  guard_entry([&] {
    // The user chose the file in the menu: it opens as a file handed over from outside.
    g_autoptr(GFile) file = g_file_new_for_uri(g_variant_get_string(parameter, nullptr));
    open_from_outside(*state_of(data), file);
  });
}

// Activated from the menu as "app." plus the name. "open-recent" declares a string parameter, so
// its callback can read the URI without checking the type; "no-recent" has no callback, as it only
// labels an empty list.
const GActionEntry kActions[] = {
    {"open", open_cb, nullptr, nullptr, nullptr, {}},
    {"save", save_cb, nullptr, nullptr, nullptr, {}},
    {"save-as", save_as_cb, nullptr, nullptr, nullptr, {}},
    {"export-png", export_png_cb, nullptr, nullptr, nullptr, {}},
    {"undo", undo_cb, nullptr, nullptr, nullptr, {}},
    {"redo", redo_cb, nullptr, nullptr, nullptr, {}},
    {"open-recent", open_recent_cb, "s", nullptr, nullptr, {}},
    {"no-recent", nullptr, nullptr, nullptr, nullptr, {}},
};

// ---- recovery -----------------------------------------------------------------------------

struct LeftBehind {
  // Every recovery file found, not just the one offered, so that settling the offer clears them
  // all.
  std::vector<std::string> files;
  // Empty when no file could be read, and emptied again once the project has been handed over for
  // restoring.
  std::optional<Project> project;
};

// Deletes on a worker to keep disk work off the main loop. The worker holds a plain pointer, so
// `state.projects` must outlive it.
void discard_left_behind(AppState& state, std::vector<std::string> files) {
  ProjectFiles* projects = state.projects.get();
  run_on_worker([projects, files = std::move(files)] {
    for (const std::string& file : files) projects->recovery().discard(file);
  });
}

void ask_to_restore(AppState& state, std::shared_ptr<LeftBehind> found) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog =
      gtk_message_dialog_new(window_of(state, kMainLabel), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", "Restore unsaved work?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Quorvex did not close properly last time. The captions you had not saved can be "
      "restored.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Restore unsaved work?");
  toolkit::set_accessible_name(dialog, "Restore unsaved work?");
  add_button(dialog, "_Discard", GTK_RESPONSE_REJECT);
  add_button(dialog, "_Restore", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  struct Offer {
    AppState* state;
    std::shared_ptr<LeftBehind> found;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto* offer = static_cast<Offer*>(data);
        toolkit::destroy_window(GTK_WINDOW(d));
        guard_entry([&] {
          AppState& state = *offer->state;
          auto files = offer->found->files;
          if (response != GTK_RESPONSE_ACCEPT || !offer->found->project)
            return discard_left_behind(state, std::move(files));
          // Handed over before the command is sent, since "restore" carries no data of its own.
          state.projects->set_restored(std::move(*offer->found->project));
          offer->found->project.reset();
          // Once the page holds the work (and will autosave it as this run's), the old files go.
          auto view = state.web_views.find(kMainLabel);
          if (view == state.web_views.end()) return;
          // The offer may be answered before the page has loaded, so the command waits for the
          // load and then retries.
          call_page_when_loaded(view->second, "restore",
                                [&state, files = std::move(files)](bool, bool restored) {
                                  // If the page did not confirm, the files stay on disk and the
                                  // work is not lost.
                                  if (restored) discard_left_behind(state, files);
                                });
        });
      }),
      new Offer{&state, std::move(found)},
      +[](gpointer data, GClosure*) { delete static_cast<Offer*>(data); }, GConnectFlags(0));
  toolkit::present(GTK_WINDOW(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void install_project_actions(GtkApplication* app, AppState& state) {
  g_action_map_add_action_entries(G_ACTION_MAP(app), kActions, G_N_ELEMENTS(kActions), &state);
  // Disabled, so that the "No Recent Projects" entry is shown greyed out.
  if (GAction* none = g_action_map_lookup_action(G_ACTION_MAP(app), "no-recent"))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(none), FALSE);
  g_recent_menu = g_menu_new();
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  fill_recent_menu(manager);
  g_signal_connect(manager, "changed", G_CALLBACK(recent_changed_cb), nullptr);
}

// Returns a borrowed pointer: the caller gets no reference of its own and must not release it.
GMenuModel* recent_projects_menu() {
  if (!g_recent_menu) g_recent_menu = g_menu_new();
  return G_MENU_MODEL(g_recent_menu);
}

// `done` must not be empty. It gets (taken, succeeded), normally later from the main loop, but
// before this returns when there is no main view; callers cannot rely on either order.
void run_page_command(AppState& state, std::string_view command,
                      std::function<void(bool, bool)> done) {
  auto view = state.web_views.find(kMainLabel);
  if (view == state.web_views.end()) return done(false, false);
  call_page(view->second, command, false, std::move(done));
}

void set_document_state(AppState& state, std::string_view label,
                        const std::optional<std::string>& name, bool dirty) {
  // The first report for a label creates its entry. The `closing` and `asking` flags are left as
  // they are, and the state is kept even when no window has that label.
  DocumentState& document = state.documents[std::string(label)];
  document.name = name;
  document.dirty = dirty;
  if (GtkWindow* window = window_of(state, std::string(label)))
    gtk_window_set_title(window, title_for(state.context->product.name, document).c_str());
}

void add_recent_project(const std::string& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // A relative path has no file URI, so it is not recorded.
  if (!uri) return;
  GtkRecentData data{};
  // The struct's fields are plain `char*`, but the manager only reads them, which makes casting
  // away const acceptable here and below.
  data.mime_type = const_cast<char*>(kProjectType);
  data.app_name = const_cast<char*>(g_get_application_name());
  // GTK puts the file's URI in place of `%u` when it builds the command line for the entry.
  data.app_exec = const_cast<char*>("quorvex %u");
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
}

// Returns true when the window must stay open for now. The question is asked in the background,
// and a save or discard then closes the window through `close_now`, which passes the first check
// here.
bool hold_close(AppState& state, const std::string& label) {
  DocumentState& document = state.documents[label];
  if (document.closing || !document.dirty) return false;
  // A second close request while the question is up is held as well, without opening a second
  // dialog.
  if (document.asking) return true;
  document.asking = true;
  AppState* s = &state;
  ask_before_closing(
      window_of(state, label), document.name.value_or("Untitled"), [s, label](CloseAnswer answer) {
        // Looked up by label again instead of keeping the reference, as the answer comes long
        // after this call has returned.
        s->documents[label].asking = false;
        if (answer == CloseAnswer::cancel) {
          // One refusal calls off the quit for the whole application, not just for this window.
          s->quitting = false;
          return;
        }
        if (answer == CloseAnswer::discard) return close_now(*s, label);
        // The window closes only after the page reports success. A Save As dialog the user cancels
        // comes back as not saved.
        run_page_command(*s, "save", [s, label](bool, bool saved) {
          if (saved) return close_now(*s, label);
          s->quitting = false;  // cancelled or failed: the window stays with its work
        });
      });
  return true;
}

// Asks the same question but closes nothing: the caller gets the answer as a word and acts on it.
// A dialog that goes away unanswered yields "cancel".
void ask_to_save(AppState& state, const std::string& label, const std::string& name,
                 std::function<void(std::string)> done) {
  ask_before_closing(window_of(state, label), name, [done = std::move(done)](CloseAnswer answer) {
    done(answer == CloseAnswer::save      ? "save"
         : answer == CloseAnswer::discard ? "discard"
                                          : "cancel");
  });
}

void quit_asking(AppState& state) {
  bool unsaved = false;
  for (const auto& [label, document] : state.documents) unsaved = unsaved || document.dirty;
  // With nothing unsaved the application quits directly, without sending a close request to each
  // window.
  if (!unsaved) return g_application_quit(G_APPLICATION(state.app));
  // Each window asks; the application ends when the last one has gone.
  state.quitting = true;
  // Copied first, because closing a window may remove it from `state.windows` while the loop is
  // still running.
  std::vector<GtkWindow*> windows;
  for (const auto& [label, window] : state.windows) windows.push_back(window);
  for (GtkWindow* window : windows) gtk_window_close(window);
}

// Reads the files on a worker and asks on the main thread. Does nothing when there is no project
// store.
void offer_recovery(AppState& state) {
  if (!state.projects) return;
  ProjectFiles* projects = state.projects.get();
  AppState* s = &state;
  // Shared by both steps without a lock: the worker has finished writing before the main-thread
  // step is posted.
  auto found = std::make_shared<LeftBehind>();
  run_then_on_main(
      [projects, found] {
        found->files = projects->recovery().left_behind();
        // The newest readable one is offered; a damaged one goes.
        for (const std::string& file : found->files) {
          const Resolution resolution = resolve_path(file);
          // A path that cannot be resolved is passed over but not discarded, unlike a file that
          // was reached and could not be read.
          if (!resolution.path) continue;
          auto project = read_project_file(*resolution.path);
          if (project) {
            found->project = std::move(*project);
            // Older files are not read, but they remain in `files` and are discarded along with
            // the offered one.
            break;
          }
          projects->recovery().discard(file);
        }
      },
      [s, found] {
        // Nothing readable means no question at all.
        if (found->project) ask_to_restore(*s, found);
      });
}

}  // namespace quorvex
