// The subtitle items of the File menu. The page does the work (the dialogs through its
// commands, parsing and writing SRT and WebVTT, its messages); the host only tells it which
// item was chosen and keeps both items inert until the page's promise has settled, so a second
// press of Ctrl+I while the open dialog is on its way opens no second dialog.
#include "webkitgtk/gtk_subtitles.h"

#include <vector>

#include "glib/gobject_ptr.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

constexpr const char* kWindowLabel = "main";

struct Item {
  const char* action;  // its text and keys are in the menu's table (gtk_menu.cpp)
  // Dispatches the page's event and waits for the promise it leaves in the event's detail.
  const char* script;
};

const Item kItems[] = {
    {"import-subtitles",
     "const event = new CustomEvent('quorvex-import-subtitles', {detail: {}});\n"
     "window.dispatchEvent(event);\n"
     "await event.detail.ended;\n"
     "return null;"},
    {"export-subtitles",
     "const event = new CustomEvent('quorvex-export-subtitles', {detail: {}});\n"
     "window.dispatchEvent(event);\n"
     "await event.detail.ended;\n"
     "return null;"},
};

// Whether the page is busy with one of the items; only the main thread touches this.
bool g_busy = false;

void set_enabled(GtkApplication* app, bool enabled) {
  for (const Item& item : kItems)
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app), item.action))
      g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

void page_ended_cb(GObject* view, GAsyncResult* result, gpointer data) {
  guard_entry([&] {
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error))
      g_object_unref(value);
    if (error) g_error_free(error);  // the page went away or failed: its work has ended too
    g_busy = false;
    set_enabled(static_cast<GtkApplication*>(data), true);
  });
}

struct Activation {
  AppState* state;
  const Item* item;
};

void activate_cb(GSimpleAction*, GVariant*, gpointer data) {
  guard_entry([data] {
    auto* activation = static_cast<Activation*>(data);
    AppState& state = *activation->state;
    auto it = state.web_views.find(kWindowLabel);
    if (it == state.web_views.end() || g_busy) return;
    g_busy = true;
    set_enabled(state.app, false);
    webkit_web_view_call_async_javascript_function(it->second, activation->item->script, -1,
                                                   nullptr, nullptr, nullptr, nullptr,
                                                   page_ended_cb, state.app);
  });
}

}  // namespace

void install_subtitle_menu(GtkApplication* app, AppState& state) {
  // One for each item, for as long as the application lives.
  static std::vector<Activation> activations;
  activations.clear();
  activations.reserve(std::size(kItems));
  for (const Item& item : kItems) {
    activations.push_back({&state, &item});
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(item.action, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(activate_cb), &activations.back());
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  }
}

}  // namespace quorvex
