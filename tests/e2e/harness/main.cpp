// quorvex-e2e: runs the real host assembly (configuration, page, schemes, bridge) with scripted
// dialogs, evaluates one scenario file in the page and reports its checks.
//
//   quorvex-e2e [--timing] [--stalls] [--time-limit SECONDS] [--unique] [--native-dialogs]
//               SCENARIO.js [FILE...]
//
// --unique registers the application's identifier, so that a second launch of the product hands
// its files to this run; FILE... are opened as from the command line; --native-dialogs (or
// QUORVEX_E2E_NATIVE_DIALOGS=1 in the environment) keeps the product's GTK dialogs instead of
// answering from the page, for window tests that drive them.
#include <jsc/jsc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "webkitgtk/gtk_app.h"
#include "webkitgtk/gtk_hooks.h"

namespace quorvex::scripts {
extern const std::string_view e2e_harness;
}

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Run {
  std::string scenario;
  std::string tmp;
  bool timing = false;
  bool stalls = false;
  unsigned time_limit = 280;  // seconds: within the suite's 300 s per test, so the runner says why
  bool started = false;
  bool finished = false;
  bool failed = false;
  WebKitWebView* view = nullptr;
  quorvex::AppState* state = nullptr;
};

Run g_run;

// Milliseconds since this process started, from the kernel's record of its start.
double ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = std::stoull(field);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
  return now_ms - start_ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

void finish(bool failed) {
  if (g_run.finished) return;
  g_run.finished = true;
  g_run.failed = failed;
  g_application_quit(G_APPLICATION(g_run.state->app));
}

// Evaluates `script` in the page and hands its JSON value to `done` (null on an exception).
void evaluate(const std::string& script, std::function<void(json)> done) {
  auto* callback = new std::function<void(json)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      g_run.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(json)>> fn(
            static_cast<std::function<void(json)>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        json parsed = nullptr;
        if (value) {
          if (char* text = jsc_value_to_json(value, 0)) {
            parsed = json::parse(text, nullptr, false);
            g_free(text);
          }
          g_object_unref(value);
        } else {
          std::fprintf(stderr, "e2e: evaluation failed: %s\n", error ? error->message : "?");
          g_clear_error(&error);
        }
        (*fn)(parsed.is_discarded() ? json(nullptr) : parsed);
      },
      callback);
}

// Dialogs answered from the queue the scenario filled in the page.
class ScriptedDialogs final : public quorvex::DialogProvider {
 public:
  void show(const quorvex::DialogRequest& request,
            std::function<void(quorvex::DialogAnswer)> done) override {
    const char* kind = request.kind == quorvex::DialogKind::Open ? "open" : "save";
    std::string script =
        "window.__quorvexE2e.takeDialog(" + json(kind).dump() + ", " + request.options.dump() + ")";
    evaluate(script, [done = std::move(done)](json reply) {
      quorvex::DialogAnswer answer;
      if (reply.is_object() && reply.value("answered", false)) {
        const json& a = reply["answer"];
        if (a.is_string()) {
          answer = std::vector<std::string>{a.get<std::string>()};
        } else if (a.is_array()) {
          std::vector<std::string> paths;
          for (const auto& p : a)
            if (p.is_string()) paths.push_back(p.get<std::string>());
          answer = std::move(paths);
        }
      }
      done(std::move(answer));
    });
  }
};

void message_cb(WebKitUserContentManager*, quorvex::webkit_api::ScriptMessage* message, gpointer) {
  char* text = jsc_value_to_string(quorvex::webkit_api::message_value(message));
  json parsed = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!parsed.is_object()) return;
  const std::string type = parsed.value("type", "");
  if (type == "mounted") {
    if (g_run.timing) std::printf("startup_ms=%.0f\n", ms_since_process_start());
  } else if (type == "log") {
    std::printf("log: %s\n", parsed.value("text", "").c_str());
  } else if (type == "done") {
    const json& failures = parsed["failures"];
    for (const auto& f : failures) std::printf("FAILED: %s\n", f.get<std::string>().c_str());
    finish(!failures.empty());
  }
  std::fflush(stdout);
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_run.started) return;
  g_run.started = true;
  std::string script = "window.__quorvexE2e.start(" + json(g_run.scenario).dump() + ", " +
                       json(g_run.tmp).dump() + ", " + json(QUORVEX_E2E_FIXTURES).dump() +
                       "); null";
  evaluate(script, [](json) {});
}

// With --stalls, a 5 ms timer on the main loop reports every gap over 50 ms between its runs:
// how long the host's main thread was busy and answered nothing, as seen from inside.
gboolean stall_probe_cb(gpointer) {
  static double last = 0;
  static double longest = 0;
  const double now = ms_since_process_start();
  if (last > 0 && now - last > 55) {
    longest = std::max(longest, now - last - 5);
    std::printf("main loop stalled %.0f ms (longest so far %.0f ms)\n", now - last - 5, longest);
    std::fflush(stdout);
  }
  last = now;
  return G_SOURCE_CONTINUE;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const char* scenario_path = nullptr;
  bool unique = false, native_dialogs = false;
  std::vector<std::string> arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--timing")
      g_run.timing = true;
    else if (arg == "--stalls")
      g_run.stalls = true;
    else if (arg == "--time-limit" && i + 1 < argc)
      g_run.time_limit = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (arg == "--unique")
      unique = true;
    else if (arg == "--native-dialogs")
      native_dialogs = true;
    else if (!scenario_path)
      scenario_path = argv[i];
    else
      arguments.push_back(arg);
  }
  if (!scenario_path) {
    std::fprintf(stderr,
                 "usage: quorvex-e2e [--timing] [--stalls] [--time-limit SECONDS] [--unique] "
                 "[--native-dialogs] SCENARIO.js [FILE...]\n");
    return 2;
  }
  g_run.scenario = read_file(scenario_path);
  if (g_run.scenario.empty()) {
    std::fprintf(stderr, "e2e: cannot read %s\n", scenario_path);
    return 2;
  }
  char tmp_template[] = "/tmp/quorvex-e2e-XXXXXX";
  if (!mkdtemp(tmp_template)) {
    std::perror("e2e: mkdtemp");
    return 2;
  }
  g_run.tmp = tmp_template;

  quorvex::AppOptions options;
  options.arguments = std::move(arguments);
  options.unique = unique;
  const char* native = std::getenv("QUORVEX_E2E_NATIVE_DIALOGS");
  if (native && std::string(native) == "1") native_dialogs = true;
  if (!native_dialogs) options.dialogs = std::make_shared<ScriptedDialogs>();
  options.on_web_view = [](WebKitWebView* view, quorvex::AppState& state) {
    g_run.view = view;
    g_run.state = &state;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    quorvex::add_user_script(content, quorvex::scripts::e2e_harness);
    g_signal_connect(content, "script-message-received::quorvexE2e", G_CALLBACK(message_cb),
                     nullptr);
    quorvex::webkit_api::register_message_handler(content, "quorvexE2e");
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), nullptr);
    // A page whose web process died never reports back: fail at once, with the reason.
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
          const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                ? "ran out of memory"
                                : "was ended";
          std::printf("FAILED: the web process %s\n", why);
          std::fflush(stdout);
          finish(true);
        }),
        nullptr);
    if (g_run.stalls) g_timeout_add(5, stall_probe_cb, nullptr);
    // A scenario that runs too long fails rather than hanging the suite.
    g_timeout_add_seconds(
        g_run.time_limit,
        [](gpointer) -> gboolean {
          std::printf("FAILED: the scenario ran over %u s\n", g_run.time_limit);
          finish(true);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  };

  int status = quorvex::run_app(std::move(options));
  std::error_code ec;
  fs::remove_all(g_run.tmp, ec);
  if (!g_run.finished) {
    std::printf("FAILED: the window closed before the scenario finished\n");
    return 1;
  }
  std::printf(g_run.failed ? "scenario failed\n" : "scenario passed\n");
  return (status == 0 && !g_run.failed) ? 0 : 1;
}
