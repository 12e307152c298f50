// The process's log writer. A warning or critical of GLib, GTK or WebKit is a fault somewhere:
// it must reach a log and the tests, never be thrown away. Each distinct one is shown once, so
// that a fault met in a loop (a redraw, a timer) does not bury everything else.
#include "webkitgtk/gtk_log.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_set>

namespace quorvex {

namespace {

struct ExpectedWarning {
  std::string_view domain;
  std::string_view message;
};

// The platform's own warnings that nothing in the app causes or can mend, by exact domain and
// text.
constexpr std::array kExpectedWarnings{
    // GTK 3 looks up the keyboard of the display's first seat while it starts, and a Wayland
    // compositor without input devices (weston's headless back end, as the tests use) has no
    // seat. A desktop session always has one.
    ExpectedWarning{"Gdk", "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed"},
};

constexpr GLogLevelFlags kAlwaysShown =
    GLogLevelFlags(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
// How many distinct warnings are remembered; past that, every one is shown again.
constexpr size_t kRememberedWarnings = 4096;

// The levels G_DEBUG made fatal, read once: GLib has no getter, only a setter that returns the
// mask it replaced.
GLogLevelFlags g_always_fatal = GLogLevelFlags(G_LOG_FATAL_MASK);

std::string_view field(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize i = 0; i < count; ++i) {
    if (key != fields[i].key) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    if (!text) return {};
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<size_t>(fields[i].length));
  }
  return {};
}

bool has_field(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize i = 0; i < count; ++i)
    if (key == fields[i].key) return true;
  return false;
}

// True the first time this domain and text are seen.
bool first_sighting(std::string_view domain, std::string_view message) {
  static std::mutex mutex;
  static std::unordered_set<std::string> seen;
  std::string key;
  key.reserve(domain.size() + 1 + message.size());
  key.append(domain).append(1, '\0').append(message);
  std::lock_guard lock(mutex);
  if (seen.size() >= kRememberedWarnings) return !seen.contains(key);
  return seen.insert(std::move(key)).second;
}

GLogWriterOutput write_log_cb(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer) {
  if (!(level & kAlwaysShown)) return g_log_writer_default(level, fields, count, nullptr);
  const std::string_view domain = field(fields, count, "GLIB_DOMAIN");
  const std::string_view message = field(fields, count, "MESSAGE");
  // g_log() itself ends the process after a fatal message; the structured calls leave it to
  // the writer, as GLib's own does.
  const bool fatal = (level & G_LOG_FLAG_FATAL) ||
                     ((level & g_always_fatal) && !has_field(fields, count, "GLIB_OLD_LOG_API"));
  if (is_expected_platform_warning(domain, message) && !(level & G_LOG_LEVEL_ERROR))
    return G_LOG_WRITER_HANDLED;
  if (first_sighting(domain, message) || fatal)
    return g_log_writer_default(level, fields, count, nullptr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

bool is_expected_platform_warning(std::string_view domain, std::string_view message) {
  for (const auto& expected : kExpectedWarnings)
    if (expected.domain == domain && expected.message == message) return true;
  return false;
}

void install_log_writer() {
  g_always_fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK));
  g_log_set_always_fatal(g_always_fatal);
  g_log_set_writer_func(write_log_cb, nullptr, nullptr);
  // With G_DEBUG=fatal-criticals, g_log() ends the process after any critical unless this says
  // otherwise: an expected one of the platform's is no fault of the app's.
  g_test_log_set_fatal_handler(
      +[](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) -> gboolean {
        return !is_expected_platform_warning(domain ? domain : "", message ? message : "");
      },
      nullptr);
}

}  // namespace quorvex
