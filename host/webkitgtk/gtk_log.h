#pragma once
// Where the messages of GLib, GTK, WebKit and GStreamer go in this process.
#include <glib.h>

#include <string_view>

namespace quorvex {

// Installs the process's log writer: every warning, critical and error reaches standard error
// (or the journal, where standard error is connected to it) with its domain, each distinct one
// once; messages, info and debug output follow GLib's own rules (G_MESSAGES_DEBUG). Levels that
// G_DEBUG makes fatal (fatal-warnings, fatal-criticals) stay fatal. Call it before anything logs.
void install_log_writer();

// Whether a warning is one the platform prints and the app cannot mend (matched by exact domain
// and text); such a warning is left out of standard error, and only that.
bool is_expected_platform_warning(std::string_view domain, std::string_view message);

}  // namespace quorvex
