// The command carrier: HostBridge.invoke sends fetch("ipc://localhost/<encoded command>",
// {method: "POST", body, headers}). The engine tells which web view sent it and sets its
// Origin; the core checks the grant and runs the command; the answer finishes the request.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>

#include "bridge/command_table.h"
#include "bridge/permissions.h"
#include "files/file_access.h"
#include "glib/gobject_ptr.h"
#include "support/percent.h"
#include "toolkit.h"
#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_project.h"
#include "webkitgtk/gtk_response.h"
#include "webkitgtk/gtk_show_in_folder.h"
#include "webkitgtk/gtk_video_export.h"

namespace quorvex {

namespace {

constexpr std::string_view kCarrierPrefix = "ipc://localhost/";

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

class GtkCommandServices final : public CommandServices {
 public:
  explicit GtkCommandServices(AppState& state) : state_(state) {}

  void run_blocking(std::function<void()> work, std::function<void()> then) override {
    // `then` runs whatever became of `work`: it holds the reply.
    run_then_on_main(std::move(work), std::move(then));
  }

  void show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) override {
    state_.dialogs->show(request, std::move(done));
  }

  void show_message(MessageRequest request, std::function<void(bool)> done) override {
    GtkWindow* parent = window(request.window_label);
    show_message_dialog(parent, std::move(request), std::move(done));
  }
  std::optional<WindowFacts> window_facts(std::string_view label) override;

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : state_.windows) labels.push_back(label);
    return labels;
  }

  Result<void> open_url(std::string_view url) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "no program opens this URL";
      g_clear_error(&error);
      return fail(message);
    }
    return {};
  }

  void show_in_folder(std::vector<std::string> paths,
                      std::function<void(Result<void>)> done) override {
    quorvex::show_in_folder(std::move(paths), std::move(done));
  }

  void export_video(VideoExportRequest request, std::function<void(ExportResult)> done) override {
    run_video_export(state_, std::move(request), std::move(done));
  }

  void set_document_state(std::string_view label, const std::optional<std::string>& name,
                          bool dirty) override {
    quorvex::set_document_state(state_, label, name, dirty);
  }

  void add_recent_file(const std::string& path) override { add_recent_project(path); }

  void ask_to_save(std::string_view label, const std::string& name,
                   std::function<void(std::string)> done) override {
    quorvex::ask_to_save(state_, std::string(label), name, std::move(done));
  }

  std::string runtime_version() override {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }

 private:
  GtkWindow* window(std::string_view label) const {
    auto it = state_.windows.find(std::string(label));
    return it == state_.windows.end() ? nullptr : it->second;
  }

  AppState& state_;
};

std::optional<WindowFacts> GtkCommandServices::window_facts(std::string_view label) {
  GtkWindow* w = window(label);
  if (!w) return std::nullopt;
  WindowFacts f;
  const char* title = gtk_window_get_title(w);
  f.title = title ? title : "";
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  f.scale_factor = scale;
  // The content is the web view; the window also carries the menu bar.
  auto view = state_.web_views.find(std::string(label));
  GtkWidget* content =
      view != state_.web_views.end() ? GTK_WIDGET(view->second) : toolkit::child_of(w);
  f.inner_width = (content ? toolkit::width_of(content) : 0) * scale;
  f.inner_height = (content ? toolkit::height_of(content) : 0) * scale;
  f.outer_width = toolkit::width_of(GTK_WIDGET(w)) * scale;
  f.outer_height = toolkit::height_of(GTK_WIDGET(w)) * scale;
  f.fullscreen = toolkit::is_fullscreen(w);
  f.maximized = toolkit::is_maximized(w);
  f.minimized = toolkit::is_minimized(w);
  f.focused = gtk_window_is_active(w);
  f.decorated = gtk_window_get_decorated(w);
  f.resizable = gtk_window_get_resizable(w);
  f.closable = gtk_window_get_deletable(w);
  f.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  f.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  f.theme = dark ? "dark" : "light";
  return f;
}

// Finishes a command's WebKit request with its answer.
void finish(WebKitURISchemeRequest* request, const CommandReply& reply) {
  Response response;
  response.status = reply.ok ? 200 : 400;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  if (reply.bytes) {
    response.add_header("Content-Type", "application/octet-stream");
    response.set_body(*reply.bytes);
  } else {
    response.add_header("Content-Type", "application/json");
    // Paths need not be UTF-8: such bytes go out as U+FFFD rather than failing the answer.
    response.set_body(reply.value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  finish_scheme_request(request, response);
}

// The one answer to a WebKit request, given on the main thread whichever thread answers (or
// drops the last copy of the reply, which answers with an error). The request is let go of on
// the main thread once it is finished.
Reply reply_to(WebKitURISchemeRequest* request) {
  auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(
      GObjectPtr<WebKitURISchemeRequest>::ref(request));
  return Reply([held](CommandReply reply) {
    auto answer = [held, reply = std::move(reply)] {
      guard_entry([&] { finish(held->get(), reply); });
      held->reset();
    };
    if (on_main_thread())
      answer();
    else
      post_to_main(std::move(answer));
  });
}

}  // namespace

struct CommandCarrier {
  explicit CommandCarrier(AppState& s) : state(s), services(s) {
    env.shell = state.context;
    env.permissions = state.context->permissions;
    env.variables = &state.variables;
    env.file_scope = &state.file_scope;
    env.media_scope = state.media_scope.get();
    env.held_files = &held_files;
    env.videos = &state.videos;
    env.projects = state.projects.get();
    env.services = &services;
    env.commands = state.commands.get();
  }
  AppState& state;
  GtkCommandServices services;
  HeldFiles held_files;
  CommandEnv env;
  // Web views whose navigations we follow, to drop the files their old page held open.
  std::set<WebKitWebView*> watched;
  ~CommandCarrier();
};

namespace {

void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& carrier = *static_cast<CommandCarrier*>(data);
  // A new page starts with no resource numbers: the old page's files close.
  if (event == WEBKIT_LOAD_STARTED)
    guard_entry([&] { carrier.held_files.drop_view(carrier.state.label_of(view)); });
}

void web_view_gone_cb(gpointer data, GObject* view) {
  guard_entry([&] {
    static_cast<CommandCarrier*>(data)->watched.erase(reinterpret_cast<WebKitWebView*>(view));
  });
}

void watch_navigation(CommandCarrier& carrier, WebKitWebView* view) {
  if (!view || !carrier.watched.insert(view).second) return;
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), &carrier);
  g_object_weak_ref(G_OBJECT(view), web_view_gone_cb, &carrier);
}

// The command name: the URL's path after the carrier prefix, percent-decoded.
std::string command_name(std::string_view url) {
  if (!url.starts_with(kCarrierPrefix)) return {};
  url.remove_prefix(kCarrierPrefix.size());
  return percent_decode(url.substr(0, url.find_first_of("?#")));
}

// A command whose body is being read. The body is already in this process, but a large one
// is still copied in pieces from the main loop, so other requests are answered in between.
struct BodyRead {
  CommandCarrier* carrier;
  Reply reply;
  CommandCall call;
  GObjectPtr<GInputStream> stream;
  std::size_t used = 0;
};

constexpr std::size_t kBodyPiece = 1 << 20;

void send_command(CommandCarrier& carrier, const Reply& reply, CommandCall call) {
  dispatch(carrier.env, std::move(call), reply);
}

void read_next_piece(std::unique_ptr<BodyRead> read);

void body_piece_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  try {
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
      const std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return read->reply(CommandReply::failure("the command's body could not be read: " + message));
    }
    read->used += static_cast<std::size_t>(n);
    if (read->used > body_limit(read->call.raw_body))
      return read->reply(
          CommandReply::failure(body_too_large(read->call.name, read->call.raw_body)));
    if (n > 0) return read_next_piece(std::move(read));
    read->call.body.resize(read->used);
    send_command(*read->carrier, read->reply, std::move(read->call));
  } catch (const std::exception& e) {
    guard_entry([&] {
      read->reply(CommandReply::failure(std::string("the command failed: ") + e.what()));
    });
  } catch (...) {
    // Dropping `read` answers the request with an error.
  }
}

// Should anything here throw, dropping `read` answers the request with an error.
void read_next_piece(std::unique_ptr<BodyRead> read) {
  Bytes& body = read->call.body;
  if (body.size() - read->used < kBodyPiece) body.resize(read->used + kBodyPiece);
  std::uint8_t* into = body.data() + read->used;
  GInputStream* stream = read->stream.get();
  g_input_stream_read_async(stream, into, kBodyPiece, G_PRIORITY_DEFAULT, nullptr, body_piece_cb,
                            read.release());
}

void ipc_request_cb(WebKitURISchemeRequest* scheme_request, gpointer data) {
  auto& carrier = *static_cast<CommandCarrier*>(data);
  const Reply reply = reply_to(scheme_request);
  try {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(scheme_request);
    const std::string label = view ? carrier.state.label_of(view) : std::string();
    if (!label.empty()) watch_navigation(carrier, view);
    Request request = request_from_scheme(scheme_request);
    if (request.method != "POST")
      return reply(CommandReply::failure("commands are sent with POST"));
    CommandCall call;
    call.name = command_name(request.url);
    call.window_label = label;
    call.webview_label = label;
    call.origin = std::string(request.header("Origin").value_or(""));
    call.raw_body =
        request.header("Content-Type").value_or("").starts_with("application/octet-stream");
    call.headers = std::move(request.headers);
    auto body =
        GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(scheme_request));
    if (!body) return send_command(carrier, reply, std::move(call));
    // A declared length over the limit is refused before a byte is copied.
    const std::size_t limit = body_limit(call.raw_body);
    std::size_t expected = 0;
    if (auto length = call.header("Content-Length")) {
      const unsigned long long declared = std::strtoull(std::string(*length).c_str(), nullptr, 10);
      if (declared > limit)
        return reply(CommandReply::failure(body_too_large(call.name, call.raw_body)));
      expected = static_cast<std::size_t>(declared);
    }
    auto read =
        std::make_unique<BodyRead>(BodyRead{&carrier, reply, std::move(call), std::move(body)});
    // One piece past the declared length, so that the end is seen without growing the buffer.
    read->call.body.reserve(expected + kBodyPiece);
    read_next_piece(std::move(read));
  } catch (const std::exception& e) {
    // (Should the body be read already, its later answer does nothing: the first counts.)
    guard_entry(
        [&] { reply(CommandReply::failure(std::string("the command failed: ") + e.what())); });
  } catch (...) {
    // Dropping the last copy of `reply` answers the request with an error.
  }
}

}  // namespace

CommandCarrier::~CommandCarrier() {
  for (WebKitWebView* view : watched) {
    g_object_weak_unref(G_OBJECT(view), web_view_gone_cb, this);
    g_signal_handlers_disconnect_by_data(view, this);
  }
}

void install_command_carrier(WebKitWebContext* context, AppState& state) {
  // A write past the file-size limit must fail with an error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Lives as long as the application: scheme handlers stay registered until the process ends.
  if (!state.carrier) state.carrier = std::make_shared<CommandCarrier>(state);
  webkit_web_context_register_uri_scheme(context, "ipc", ipc_request_cb, state.carrier.get(),
                                         nullptr);
}

void open_outside(AppState& state, const std::string& label, const std::string& url) {
  CommandCarrier* carrier = state.carrier.get();
  if (!carrier) return;
  CommandCall call;
  call.name = "plugin:opener|open_url";
  call.window_label = call.webview_label = label;
  call.origin = std::string(kPageOrigin);
  const std::string body = Json{{"url", url}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  call.body.assign(body.begin(), body.end());
  dispatch(carrier->env, std::move(call), [](const CommandReply&) {});
}

}  // namespace quorvex
