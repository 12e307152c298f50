// Any command name and body from the main page: exactly one reply, never a crash. Dialogs are
// cancelled and no path is in scope, so nothing on disk can change.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "app/startup.h"
#include "bridge/command_table.h"
#include "bridge/commands.h"
#include "bridge/permissions.h"
#include "files/file_access.h"
#include "files/scopes.h"
#include "support/user_dirs.h"
#include "video/video_sources.h"

namespace {

// Every service answers on the calling thread before returning, so a command that waits on one
// gets its answer while dispatch is still running. Nothing is queued for later, which is what lets
// the reply count be checked right after the call.
class Services final : public quorvex::CommandServices {
 public:
  void run_blocking(std::function<void()> work, std::function<void()> then) override {
    // In this order, since the completion may use what the work produced.
    work();
    then();
  }
  void show_dialog(quorvex::DialogRequest,
                   std::function<void(quorvex::DialogAnswer)> done) override {
    done(std::nullopt);
  }
  void show_message(quorvex::MessageRequest, std::function<void(bool)> done) override {
    done(false);
  }
  std::optional<quorvex::WindowFacts> window_facts(std::string_view) override {
    return quorvex::WindowFacts{};
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  quorvex::Result<void> open_url(std::string_view) override { return {}; }
  std::string runtime_version() override { return "0"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the whole run, so whatever a command leaves in these
  // objects is still there for later inputs. The environment holds plain pointers to the others
  // and therefore comes last.
  static quorvex::ShellContext shell = *quorvex::build_shell_context(nullptr);
  static quorvex::PathVariables variables({{"HOME", "/nonexistent-fuzz-home"}});
  static quorvex::FileCommandScope file_scope;
  static quorvex::LocalMediaScope media_scope({}, {});
  static quorvex::HeldFiles held_files;
  static quorvex::VideoSources videos;
  static Services services;
  static quorvex::CommandTable commands(quorvex::standard_plugins());
  static quorvex::CommandEnv env{.shell = &shell,
                                 .permissions = &quorvex::compiled_permission_tables(),
                                 .variables = &variables,
                                 .file_scope = &file_scope,
                                 .media_scope = &media_scope,
                                 .held_files = &held_files,
                                 .videos = &videos,
                                 .services = &services,
                                 .commands = &commands};
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  // With no NUL the whole input becomes the name, and headers and body stay empty.
  const std::size_t split = input.find('\0');
  quorvex::CommandCall call;
  call.name = "plugin:" + input.substr(0, split);
  // The same label that window_labels reports.
  call.window_label = call.webview_label = "main";
  call.origin = "quorvex://localhost";
  call.raw_body = raw;
  if (split != std::string::npos) {
    std::string rest = input.substr(split + 1);
    // For example, "a", NUL, "/x", newline, "{}", NUL, "hi" gives the name "plugin:a", path "/x",
    // options "{}" and body "hi". Without the second NUL, all that follows the first is body and
    // no header is set.
    const std::size_t header_end = rest.find('\0');
    // A header section first ("path" and "options" values separated by a newline), then the body.
    if (header_end != std::string::npos) {
      std::string headers = rest.substr(0, header_end);
      const std::size_t nl = headers.find('\n');
      call.headers.push_back({"path", headers.substr(0, nl)});
      if (nl != std::string::npos) call.headers.push_back({"options", headers.substr(nl + 1)});
      rest = rest.substr(header_end + 1);
    }
    call.body.assign(rest.begin(), rest.end());
  }
  int replies = 0;
  // Serialising the reply exercises its contents too; the replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  quorvex::dispatch(env, std::move(call), [&](quorvex::CommandReply reply) {
    ++replies;
    (void)reply.value.dump(-1, ' ', false, quorvex::Json::error_handler_t::replace);
  });
  // Catches a command that never answers as well as one that answers twice.
  if (replies != 1) std::abort();
  return 0;
}
