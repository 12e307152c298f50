/*
 * Lets a test send commands through the real dispatch, command table and compiled permissions
 * while the services around them are replaced by a recording fake. `SetUp` creates the folder and
 * points the environment at the fixture's own members. A test then prepares files, scopes and
 * scripted answers, calls `send`, and afterwards looks at the reply, the disk and what the fake
 * recorded. The reply has to arrive before the dispatch returns, which holds because the fake
 * calls back at once unless told to defer.
 */
#pragma once
// A command environment over a temporary folder, with scripted dialogs and work run inline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/config.h"
#include "app/startup.h"
#include "bridge/command_table.h"
#include "bridge/commands.h"
#include "bridge/permissions.h"
#include "files/file_access.h"
#include "files/scopes.h"
#include "support/user_dirs.h"
#include "video/video_sources.h"

namespace quorvex::testing_support {

// Stands in for the desktop services. It records what it is asked to do and calls each callback
// before returning, so tests need neither an event loop nor threads; only `run_blocking` can be
// postponed.
class FakeServices final : public CommandServices {
 public:
  // Runs the work at once, or with `defer` queues it until `run_deferred`: then a test sees
  // what the caller did before it handed anything off.
  void run_blocking(std::function<void()> work, std::function<void()> then) override {
    if (defer) {
      deferred.emplace_back(std::move(work), std::move(then));
      return;
    }
    work();
    then();
  }
  void run_deferred() {
    while (!deferred.empty()) {
      // The pair is moved out and removed before it runs, because either function may queue
      // further work. The loop then picks that up too, in order of arrival.
      auto [work, then] = std::move(deferred.front());
      deferred.pop_front();
      work();
      then();
    }
  }
  void show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) override {
    requests.push_back(request);
    DialogAnswer answer;
    // Without a scripted answer the dialog gets a default-constructed one, so a test that forgets
    // to script it does not hang.
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    done(answer);
  }
  void show_message(MessageRequest request, std::function<void(bool)> done) override {
    messages.push_back(request);
    done(true);
  }
  std::optional<WindowFacts> window_facts(std::string_view label) override {
    // `main` is the one window that exists here; other labels give nothing, which lets a test try
    // a command on an unknown window.
    if (label != "main") return std::nullopt;
    WindowFacts facts;
    facts.title = "Quorvex";
    facts.inner_width = 1100;
    facts.inner_height = 750;
    facts.outer_width = 1100;
    // 40 more than the inner height, so a reply shows which of the two sizes was used.
    facts.outer_height = 790;
    return facts;
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  Result<void> open_url(std::string_view url) override {
    // Stored as a string of its own, since the view need not outlive the call.
    opened.emplace_back(url);
    return {};
  }
  void show_in_folder(std::vector<std::string> paths,
                      std::function<void(Result<void>)> done) override {
    shown_in_folder.push_back(paths);
    done(folder_result);
  }
  std::string runtime_version() override { return "2.50.6"; }
  void export_video(VideoExportRequest request, std::function<void(ExportResult)> done) override {
    exports.push_back(std::move(request));
    done(export_result);
  }

  std::vector<std::vector<std::string>> shown_in_folder;
  // Passed to every `show_in_folder` callback; a test puts an error here to see how the command
  // reports it.
  Result<void> folder_result;
  bool defer = false;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> deferred;
  // Used up from the front, one per dialog, so tests push them in the order in which the dialogs
  // will open.
  std::deque<DialogAnswer> answers;
  std::vector<VideoExportRequest> exports;
  ExportResult export_result{ExportEnd::Finished, {}};
  std::vector<DialogRequest> requests;
  std::vector<MessageRequest> messages;
  std::vector<std::string> opened;
};

// The test framework creates a new object for each test, so scopes, held files and recordings
// start out empty every time.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvex-commands-XXXXXX";
    // `mkdtemp` writes the final name over the X characters, so it needs a writable array and not
    // a string literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Links in the path are resolved, so that the paths tests build from `root_` equal resolved
    // ones even where `/tmp` is itself a link.
    root_ = std::filesystem::canonical(tmpl).string();
    std::string error;
    auto context = build_shell_context(&error);
    ASSERT_TRUE(context) << error;
    shell_ = std::move(*context);
    variables_ = PathVariables({{"HOME", root_}, {"DOCUMENT", root_ + "/Documents"}});
    // The environment holds plain pointers to members of this fixture, so it is valid only as long
    // as the fixture object is.
    env_.shell = &shell_;
    env_.permissions = &compiled_permission_tables();
    env_.variables = &variables_;
    env_.file_scope = &file_scope_;
    env_.media_scope = &media_scope_;
    env_.held_files = &held_files_;
    env_.videos = &videos_;
    env_.services = &services_;
    env_.commands = &commands_;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Sends one command from the main page and returns its one reply.
  CommandReply send(CommandCall call) {
    int replies = 0;
    CommandReply reply;
    // The callback writes to locals of this function, so it must run before `dispatch` returns. A
    // test that sets `defer` cannot collect a late reply through `send`.
    dispatch(env_, std::move(call), [&](CommandReply r) {
      ++replies;
      reply = std::move(r);
    });
    EXPECT_EQ(replies, 1) << "each command replies exactly once";
    return reply;
  }
  CommandReply send(const std::string& name, const Json& args = Json::object()) {
    return send(json_call(name, args));
  }
  static CommandCall json_call(const std::string& name, const Json& args) {
    CommandCall call{name, "main", "main", "quorvex://localhost"};
    const std::string text = args.dump();
    call.body.assign(text.begin(), text.end());
    return call;
  }
  static CommandCall bytes_call(const std::string& name, const std::string& body,
                                std::vector<Header> headers) {
    CommandCall call{name, "main", "main", "quorvex://localhost"};
    call.raw_body = true;
    call.body.assign(body.begin(), body.end());
    call.headers = std::move(headers);
    return call;
  }
  // The message of a failed reply ("" when it succeeded).
  static std::string error_of(const CommandReply& reply) {
    // A failed reply whose value is not a string also gives "", so check `ok` where success itself
    // matters.
    return reply.ok || !reply.value.is_string() ? "" : reply.value.get<std::string>();
  }

  std::string write(const std::string& relative, const std::string& content) {
    const std::string path = root_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A file that cannot be opened also reads as "", so a test for an empty file does not prove that
  // it exists.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string root_;
  ShellContext shell_;
  PathVariables variables_{std::map<std::string, std::string>{}};
  FileCommandScope file_scope_;
  LocalMediaScope media_scope_{{}, {}};
  HeldFiles held_files_;
  VideoSources videos_;
  FakeServices services_;
  CommandTable commands_{standard_plugins()};
  CommandEnv env_;
};

}  // namespace quorvex::testing_support
