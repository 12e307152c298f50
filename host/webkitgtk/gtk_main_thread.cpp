#include "webkitgtk/gtk_main_thread.h"

#include <gio/gio.h>

namespace quorvex {

namespace {
using Closure = std::function<void()>;

// A closure that throws has failed its own work; whatever it was to answer is answered by the
// objects it owned (a waiting request answers with an error when it is dropped unanswered).
gboolean run_closure_cb(gpointer data) {
  guard_entry([data] { (*static_cast<Closure*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_closure(gpointer data) {
  guard_entry([data] { delete static_cast<Closure*>(data); });
}

void worker_cb(GTask*, gpointer, gpointer task_data, GCancellable*) {
  guard_entry([task_data] { (*static_cast<Closure*>(task_data))(); });
}
}  // namespace

void post_to_main(std::function<void()> fn) {
  // An idle source, not g_main_context_invoke: the latter would run `fn` at once when called
  // on the main thread, re-entering the caller.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_closure_cb, new Closure(std::move(fn)), free_closure);
}

void run_on_worker(std::function<void()> work) {
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Closure(std::move(work)), free_closure);
  g_task_run_in_thread(task, worker_cb);
}

void run_then_on_main(std::function<void()> work, std::function<void()> then) {
  run_on_worker([work = std::move(work), then = std::move(then)]() mutable {
    guard_entry(work);
    // Whatever the work held (a large body, a tree) is freed here, not on the main thread.
    guard_entry([&] { work = nullptr; });
    post_to_main(std::move(then));
  });
}

}  // namespace quorvex
