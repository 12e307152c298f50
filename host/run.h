#pragma once

namespace quorvex {

// Assembles and runs the application; the process exits when its event loop ends.
[[noreturn]] void run();

}  // namespace quorvex
