// Files dropped from other applications. The host takes the drop itself, before the web view
// (the toolkit's part, gtk_drop_target.cpp, catches it), and hands the page a DOM drop whose
// files it reads through one-time URLs of this drop only. The host must see the files: a
// dropped video is exported from the file itself, a HEIC picture is converted for the web view.
#include <nlohmann/json.hpp>

#include "webkitgtk/gtk_hooks.h"
#include "webkitgtk/gtk_main_thread.h"
#include "webkitgtk/gtk_response.h"

namespace quorvex {

namespace scripts {
extern const std::string_view file_drop;
}

namespace {

// The page's own scripts never see this world; it shares only the DOM with them.
constexpr const char* kDropWorld = "quorvex-drop";

struct ViewRef {
  AppState* state;
  GWeakRef view;
};

// The name a user sees for a file-system name: GLib's display form, in which bytes that are not
// valid in the file-name encoding become U+FFFD. The file itself is still read by its one-time
// URL, whatever its name's bytes.
std::string display_name(const std::string& name) {
  char* shown = g_filename_display_name(name.c_str());
  std::string out = shown ? shown : "";
  g_free(shown);
  return out;
}

void deliver_to_page(WebKitWebView* view, double x, double y,
                     const std::vector<DroppedFile>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : files)
    list.push_back({{"name", f.name}, {"type", f.type}, {"size", f.size}, {"url", f.url}});
  // The names are UTF-8 by now; the replacing dump only guards that.
  const auto replace = nlohmann::json::error_handler_t::replace;
  const std::string script = "(" + std::string(scripts::file_drop) + ")(" +
                             nlohmann::json(x).dump() + ", " + nlohmann::json(y).dump() + ", " +
                             list.dump(-1, ' ', false, replace) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      kDropWorld, nullptr, nullptr, nullptr, nullptr);
}

void deliver_drop(std::shared_ptr<ViewRef> ref, std::vector<DroppedFile> dropped, double x,
                  double y) {
  guard_entry([&] {
    g_autoptr(GObject) view = static_cast<GObject*>(g_weak_ref_get(&ref->view));
    if (view) {
      guard_entry([&] {
        if (!dropped.empty()) deliver_to_page(WEBKIT_WEB_VIEW(view), x, y, dropped);
      });
    }
  });
}

}  // namespace

void take_dropped_files(AppState& state, WebKitWebView* view, std::vector<std::string> paths,
                        double x, double y) {
  if (paths.empty()) return;
  // The view may be gone when the worker is done.
  auto ref = std::shared_ptr<ViewRef>(new ViewRef{&state, {}}, [](ViewRef* r) {
    g_weak_ref_clear(&r->view);
    delete r;
  });
  g_weak_ref_init(&ref->view, view);
  // Looking at the files touches the disk: off the main thread.
  auto dropped = std::make_shared<std::vector<DroppedFile>>();
  run_then_on_main(
      [ref, paths = std::move(paths), dropped] {
        *dropped = ref->state->drops.add_drop(paths);
        ref->state->videos.remember_drop(paths);
        for (auto& file : *dropped) file.name = display_name(file.name);
      },
      [ref, dropped, x, y] { deliver_drop(ref, std::move(*dropped), x, y); });
}

namespace {

void drop_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<AppState*>(data);
  guard_entry(
      [&] {
        answer_from_worker(request, [state](const Request& plain) {
          return respond_drop_request(state->drops, plain);
        });
      },
      [&] { finish_with_failure(request); });
}

}  // namespace

void install_drop_scheme(WebKitWebContext* context, AppState& state) {
  webkit_web_context_register_uri_scheme(context, std::string(kDropScheme).c_str(), drop_request_cb,
                                         &state, nullptr);
}

}  // namespace quorvex
