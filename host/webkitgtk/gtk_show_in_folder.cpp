/*
 * Asks the desktop's file manager over the session bus to show files in their folder, and falls
 * back to opening the folder with its default handler when the bus or the call fails. One
 * heap-allocated Request travels through the chain of asynchronous calls: each start releases it
 * into the callback's user data, and each callback takes it back into a unique_ptr before anything
 * else. The outcome reaches the caller through finish.
 */
#include "webkitgtk/gtk_show_in_folder.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "glib/gobject_ptr.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

// A file manager that is not running is started by the bus for the call; give it time to come.
constexpr int kCallTimeoutMs = 10000;

struct Request {
  std::vector<std::string> paths;
  std::function<void(Result<void>)> done;

  // Empties `done` before calling it, so a second finish does nothing, for instance when the
  // callback itself throws and the guard's failure branch calls finish again.
  void finish(Result<void> result) {
    auto callback = std::move(done);
    done = nullptr;
    if (callback) callback(std::move(result));
  }
};

std::string uri_of(const std::string& path) {
  GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  char* uri = g_file_get_uri(file.get());
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

void folder_opened_cb(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  guard_entry(
      [&] {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return request->finish({});
        std::string message = error ? error->message : "no program opens folders";
        g_clear_error(&error);
        request->finish(fail("the folder could not be opened: " + message));
      },
      [&] { request->finish(fail("the folder could not be opened")); });
}

// No file manager took the request: the folder itself, by the handler for folders.
void open_folder(std::unique_ptr<Request> request) {
  // Only the first path decides which folder opens; show_in_folder has already refused an empty
  // list, so paths[0] exists.
  GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(request->paths[0].c_str()));
  GObjectPtr<GFile> parent = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  // The root directory has no parent, so "/" opens itself.
  char* uri = g_file_get_uri(parent ? parent.get() : file.get());
  const std::string folder = uri ? uri : "";
  g_free(uri);
  g_app_info_launch_default_for_uri_async(folder.c_str(), nullptr, nullptr, folder_opened_cb,
                                          request.release());
}

void shown_cb(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  guard_entry(
      [&] {
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (answer) {
          g_variant_unref(answer);
          return request->finish({});
        }
        // Every error, a timeout included, leads to the fallback; its text is dropped.
        g_clear_error(&error);
        open_folder(std::move(request));
      },
      [&] {
        // The request is null here once it has been moved on, so it must be tested first.
        if (request) request->finish(fail("the file manager could not be asked"));
      });
}

void bus_cb(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  guard_entry(
      [&] {
        GError* error = nullptr;
        GObjectPtr<GDBusConnection> bus =
            GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
        if (!bus) {
          g_clear_error(&error);
          return open_folder(std::move(request));
        }
        // g_variant_new consumes the builder through the "as" in "(ass)", so it is not cleared
        // afterwards.
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& path : request->paths)
          g_variant_builder_add(&uris, "s", uri_of(path).c_str());
        // ShowItems(uris, startup id): the items selected in their folder's window.
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, shown_cb, request.release());
      },
      [&] {
        if (request) request->finish(fail("the file manager could not be asked"));
      });
}

}  // namespace

// With no paths, `done` runs before this returns; otherwise it runs later, from one of the
// callbacks.
void show_in_folder(std::vector<std::string> paths, std::function<void(Result<void>)> done) {
  if (paths.empty()) return done(fail("no path to show"));
  auto request = std::make_unique<Request>(Request{std::move(paths), std::move(done)});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_cb, request.release());
}

}  // namespace quorvex
