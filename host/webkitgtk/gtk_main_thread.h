#pragma once
// The one way back to the main loop, and the one way off it; and the guard that every function
// called from C (a GLib, GTK or WebKit callback) runs its work in.
#include <exception>
#include <functional>

namespace quorvex {

// Runs `fn` on the main loop's thread, soon; the closure is freed after it ran.
void post_to_main(std::function<void()> fn);

// Runs `work` on a worker thread of GLib's pool.
void run_on_worker(std::function<void()> work);

// The hop off the main thread and back: runs `work` on a worker, then `then` on the main
// thread, whatever became of `work` (an exception from it is caught there, and `then` learns
// the outcome from what `work` left in their shared state). Whatever `work` holds is freed on
// the worker, not on the main thread.
void run_then_on_main(std::function<void()> work, std::function<void()> then);

// Runs `fn` and lets no exception out: an exception thrown through C code ends the process.
// On one, runs `recover` (which answers whatever was waiting with an error; it is guarded too)
// and returns false.
template <class Fn, class Recover>
bool guard_entry(Fn&& fn, Recover&& recover) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
  }
  try {
    recover();
  } catch (...) {
  }
  return false;
}

template <class Fn>
bool guard_entry(Fn&& fn) noexcept {
  return guard_entry(std::forward<Fn>(fn), [] {});
}

}  // namespace quorvex
