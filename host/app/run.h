#pragma once

namespace quorvex {

// Assembles and runs the application; the process exits when its event loop ends. The command
// line carries the files to open and --version / --help.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quorvex
