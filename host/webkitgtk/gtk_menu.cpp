// The default application menu. Items perform the platform's standard actions; the edit
// actions go to the page's focused field through the web view's editing commands.
#include "webkitgtk/gtk_menu.h"

#include <string>
#include <string_view>
#include <vector>

#include "glib/gobject_ptr.h"
#include "toolkit.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_project.h"

namespace quorvex {

namespace {

struct MenuItem {
  std::string_view text;    // as stored, possibly with a mnemonic marker
  std::string_view action;  // "app.x" or "win.x"; empty for a separator or a submenu
  std::vector<std::string_view> accels;
  GMenuModel* (*submenu)() = nullptr;  // the items of a submenu, kept up to date elsewhere
};

struct Submenu {
  std::string_view title;
  std::vector<MenuItem> items;
};

const MenuItem kSeparator{"", "", {}, nullptr};

// Finds the label by comparing window pointers, since the web views are keyed by label and not by
// window. Null when no window is active or the active one is not in state.windows.
WebKitWebView* focused_view(AppState& state) {
  GtkWindow* window = gtk_application_get_active_window(state.app);
  for (const auto& [label, win] : state.windows)
    if (win == window) return state.web_views[label];
  return nullptr;
}

// Does nothing when no web view belongs to the active window. The body runs under guard_entry
// because GLib's C code calls the actions, and a C++ exception must not unwind through it.
void edit_command(AppState& state, const char* command) {
  guard_entry([&] {
    if (WebKitWebView* view = focused_view(state))
      webkit_web_view_execute_editing_command(view, command);
  });
}

GtkWindow* active_window(AppState& state) { return gtk_application_get_active_window(state.app); }

// Action callbacks: `data` is the AppState.
void show_about(AppState& state) {
  // Name and version only: no rights notice, author or credits; the picture is the
  // application's own icon, as the desktop shows it.
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), state.context->product.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about),
                               state.context->product.version_text.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about),
                                      state.context->config.identifier.c_str());
  if (GtkWindow* parent = active_window(state)) {
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  }
  toolkit::present(GTK_WINDOW(about));
}
void about_cb(GSimpleAction*, GVariant*, gpointer data) {
  guard_entry([data] { show_about(*static_cast<AppState*>(data)); });
}
void hide_cb(GSimpleAction*, GVariant*, gpointer data) {
  // There is no application-wide hide on Linux desktops: minimizing every window comes closest.
  for (auto& [label, win] : static_cast<AppState*>(data)->windows) toolkit::minimize(win);
}
void quit_cb(GSimpleAction*, GVariant*, gpointer data) {
  // Unsaved work is asked about first, window by window.
  guard_entry([data] { quit_asking(*static_cast<AppState*>(data)); });
}
void close_cb(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = active_window(*static_cast<AppState*>(data))) gtk_window_close(w);
}
void cut_cb(GSimpleAction*, GVariant*, gpointer d) {
  edit_command(*static_cast<AppState*>(d), WEBKIT_EDITING_COMMAND_CUT);
}
void copy_cb(GSimpleAction*, GVariant*, gpointer d) {
  edit_command(*static_cast<AppState*>(d), WEBKIT_EDITING_COMMAND_COPY);
}
void paste_cb(GSimpleAction*, GVariant*, gpointer d) {
  edit_command(*static_cast<AppState*>(d), WEBKIT_EDITING_COMMAND_PASTE);
}
void select_all_cb(GSimpleAction*, GVariant*, gpointer d) {
  edit_command(*static_cast<AppState*>(d), WEBKIT_EDITING_COMMAND_SELECT_ALL);
}
void fullscreen_cb(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = active_window(*static_cast<AppState*>(data))) {
    if (toolkit::is_fullscreen(w))
      gtk_window_unfullscreen(w);
    else
      gtk_window_fullscreen(w);
  }
}
void minimize_cb(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = active_window(*static_cast<AppState*>(data))) toolkit::minimize(w);
}
void zoom_cb(GSimpleAction*, GVariant*, gpointer data) {
  if (GtkWindow* w = active_window(*static_cast<AppState*>(data))) {
    if (toolkit::is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
  }
}

std::vector<Submenu> default_menu(const std::string& name);

std::string escaped(std::string_view text) {
  g_autofree char* out = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  return out;
}

// The shortcuts window as GtkBuilder text, one group per submenu, every item that has keys:
// built from the menu's own table, so it lists every accelerator there is.
// GTK 3 builds its widgets hidden, GTK 4 shown: each part says so, for both.
constexpr const char* kShown = "<property name=\"visible\">1</property>";

std::string shortcuts_ui(const std::string& name) {
  std::string ui = std::string(
                       "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
                       "<property name=\"modal\">1</property>"
                       "<child><object class=\"GtkShortcutsSection\">") +
                   kShown +
                   "<property name=\"section-name\">shortcuts</property>"
                   "<property name=\"max-height\">16</property>";
  for (const Submenu& submenu : default_menu(name)) {
    std::string group;
    for (const MenuItem& item : submenu.items) {
      if (item.accels.empty()) continue;
      std::string keys;
      for (std::string_view accel : item.accels)
        keys += (keys.empty() ? "" : " ") + std::string(accel);
      group += "<child><object class=\"GtkShortcutsShortcut\">" + std::string(kShown) +
               "<property name=\"title\">" + escaped(menu_display_text(item.text)) +
               "</property><property name=\"accelerator\">" + escaped(keys) +
               "</property></object></child>";
    }
    if (group.empty()) continue;
    ui += "<child><object class=\"GtkShortcutsGroup\">" + std::string(kShown) +
          "<property name=\"title\">" + escaped(menu_display_text(submenu.title)) + "</property>" +
          group + "</object></child>";
  }
  return ui + "</object></child></object></interface>";
}

// One shortcuts window for the application's life, hidden when closed: a window destroyed
// while a screen reader still holds its accessible parts makes GTK 3 log criticals.
GtkWindow* g_shortcuts = nullptr;  // main thread only

void show_shortcuts(AppState& state) {
  if (!g_shortcuts) {
    const std::string name = g_get_application_name() ? g_get_application_name() : "";
    const std::string ui = shortcuts_ui(name);
    auto builder = GObjectPtr<GtkBuilder>::adopt(gtk_builder_new());
    GError* error = nullptr;
    if (!gtk_builder_add_from_string(builder.get(), ui.c_str(), static_cast<gssize>(ui.size()),
                                     &error)) {
      g_warning("the shortcuts window could not be built: %s", error ? error->message : "");
      g_clear_error(&error);
      return;
    }
    // A toplevel: the toolkit keeps it after the builder goes.
    g_shortcuts = GTK_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
    gtk_window_set_title(g_shortcuts, "Keyboard Shortcuts");
    toolkit::hide_on_close(g_shortcuts);
    g_signal_connect(g_shortcuts, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer) { g_shortcuts = nullptr; }), nullptr);
  }
  if (GtkWindow* parent = active_window(state); parent && parent != g_shortcuts)
    gtk_window_set_transient_for(g_shortcuts, parent);
  toolkit::present(g_shortcuts);
}
void shortcuts_cb(GSimpleAction*, GVariant*, gpointer data) {
  guard_entry([data] { show_shortcuts(*static_cast<AppState*>(data)); });
}

const GActionEntry kActions[] = {
    {"about", about_cb, nullptr, nullptr, nullptr, {}},
    {"hide", hide_cb, nullptr, nullptr, nullptr, {}},
    {"quit", quit_cb, nullptr, nullptr, nullptr, {}},
    {"close-window", close_cb, nullptr, nullptr, nullptr, {}},
    {"cut", cut_cb, nullptr, nullptr, nullptr, {}},
    {"copy", copy_cb, nullptr, nullptr, nullptr, {}},
    {"paste", paste_cb, nullptr, nullptr, nullptr, {}},
    {"select-all", select_all_cb, nullptr, nullptr, nullptr, {}},
    {"toggle-fullscreen", fullscreen_cb, nullptr, nullptr, nullptr, {}},
    {"minimize", minimize_cb, nullptr, nullptr, nullptr, {}},
    {"zoom", zoom_cb, nullptr, nullptr, nullptr, {}},
    {"shortcuts", shortcuts_cb, nullptr, nullptr, nullptr, {}},
};

// The menu as the user sees it. Command becomes Ctrl; "Services" and "Hide Others" have no
// Linux meaning and are left out; "Toggle Full Screen" takes F11, the Linux desktops' key.
std::vector<Submenu> default_menu(const std::string& name) {
  static std::vector<std::string> owned;  // texts built from the name must outlive the call
  owned = {"About " + name, "Hide " + name, "Quit " + name};
  for (auto& text : owned) {
    auto first = text.find_first_not_of(" \t\n");
    auto last = text.find_last_not_of(" \t\n");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  }
  return {
      {"Quorvex",
       {{owned[0], "app.about", {}},
        kSeparator,
        {owned[1], "app.hide", {"<Primary>h"}},
        kSeparator,
        {owned[2], "app.quit", {"<Primary>q"}}}},
      {"File",
       {{"Open…", "app.open", {"<Primary>o"}},
        {"Open Recent", "", {}, recent_projects_menu},
        kSeparator,
        {"Save", "app.save", {"<Primary>s"}},
        {"Save As…", "app.save-as", {"<Primary><Shift>s"}},
        kSeparator,
        {"Import Subtitles…", "app.import-subtitles", {"<Primary>i"}},
        {"Export Subtitles…", "app.export-subtitles", {}},
        kSeparator,
        {"Export PNG…", "app.export-png", {"<Primary>e"}},
        {"Export Video with Captions…", "app.export-video", {"<Primary><Shift>e"}},
        kSeparator,
        {"C&lose Window", "app.close-window", {"<Primary>w"}},
        {"Quit", "app.quit", {"<Primary>q"}}}},
      {"Edit",
       {{"Undo", "app.undo", {"<Primary>z"}},
        {"Redo", "app.redo", {"<Primary><Shift>z", "<Primary>y"}},
        kSeparator,
        {"Cu&t", "app.cut", {"<Primary>x"}},
        {"&Copy", "app.copy", {"<Primary>c"}},
        {"&Paste", "app.paste", {"<Primary>v"}},
        {"Select &All", "app.select-all", {"<Primary>a"}}}},
      {"View", {{"Toggle Full Screen", "app.toggle-fullscreen", {"F11", "<Primary><Super>f"}}}},
      {"Window",
       {{"&Minimize", "app.minimize", {"<Primary>m"}},
        {"Zoom", "app.zoom", {}},
        kSeparator,
        {"C&lose Window", "app.close-window", {"<Primary>w"}}}},
      {"Help",
       {{"Keyboard Shortcuts", "app.shortcuts", {"<Primary>question", "<Primary>F1"}},
        {owned[0], "app.about", {}}}},
  };
}

}  // namespace

// Drops each "&" wherever it stands, so "C&lose Window" becomes "Close Window". Working by byte is
// fine for UTF-8 text such as "…", whose bytes never equal "&".
std::string menu_display_text(std::string_view stored) {
  std::string out;
  for (char c : stored)
    if (c != '&') out.push_back(c);
  return out;
}

void install_default_menu(GtkApplication* app, AppState& state) {
  g_action_map_add_action_entries(G_ACTION_MAP(app), kActions, G_N_ELEMENTS(kActions), &state);

  g_autoptr(GMenu) bar = g_menu_new();
  const std::string name = g_get_application_name() ? g_get_application_name() : "";
  for (const Submenu& submenu : default_menu(name)) {
    g_autoptr(GMenu) menu = g_menu_new();
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const MenuItem& item : submenu.items) {
      if (item.submenu) {
        const std::string text = menu_display_text(item.text);
        g_menu_append_submenu(section.get(), text.c_str(), item.submenu());
        continue;
      }
      if (item.action.empty()) {
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
        section = GObjectPtr<GMenu>::adopt(g_menu_new());
        continue;
      }
      const std::string text = menu_display_text(item.text);
      const std::string action(item.action);
      g_menu_append(section.get(), text.c_str(), action.c_str());
      if (!item.accels.empty()) {
        std::vector<std::string> keys(item.accels.begin(), item.accels.end());
        std::vector<const char*> list;
        list.reserve(keys.size() + 1);
        for (const auto& k : keys) list.push_back(k.c_str());
        list.push_back(nullptr);
        gtk_application_set_accels_for_action(app, action.c_str(), list.data());
      }
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    const std::string title(submenu.title);
    g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(menu));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
}

}  // namespace quorvex
