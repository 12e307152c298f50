#pragma once
// The one way back to the main loop, and the one way off it.
#include <functional>

namespace quorvex {

// Runs `fn` on the main loop's thread, soon; the closure is freed after it ran.
void post_to_main(std::function<void()> fn);

// Runs `work` on a worker thread of GLib's pool.
void run_on_worker(std::function<void()> work);

}  // namespace quorvex
