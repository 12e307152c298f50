// The "video" commands, the output file of an export, and the progress figures.
#include <sys/stat.h>

#include "child_process.h"
#include "commands_fixture.h"

namespace quorvex::testing_support {
namespace {

namespace fs = std::filesystem;

class VideoCommandsTest : public CommandsTest {
 protected:
  CommandReply set_source(const Json& source) {
    return send("plugin:video|set_source", {{"source", source}});
  }
  CommandReply export_to(const std::string& destination, const std::string& png = "PNG") {
    return send(bytes_call("plugin:video|export", png, {{"path", destination}}));
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(VideoCommandsTest, APickedVideoMustBeAVideoTheDialogReturned) {
  const std::string clip = write("clip.mp4", "video");
  const std::string other = write("other.mp4", "video");
  const std::string picture = write("picture.png", "png");
  file_scope_.allow_file(clip);
  file_scope_.allow_file(picture);
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {clip, ""},
           {other, "forbidden path: " + other},      // never returned by a dialog
           {picture, "forbidden path: " + picture},  // returned, but no video
           {root_ + "/../clip.mp4",
            "cannot traverse directory, rewrite the path without the use of `../`"},
       }) {
    videos_.select("main", std::nullopt);
    CommandReply reply = set_source({{"path", c.path}});
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << c.path << ": " << error_of(reply);
      ASSERT_TRUE(videos_.selected("main")) << c.path;
      EXPECT_EQ(videos_.selected("main")->path, c.path);
    } else {
      EXPECT_TRUE(error_of(reply).ends_with(c.error)) << c.path << ": " << error_of(reply);
      EXPECT_FALSE(videos_.selected("main")) << c.path;
    }
  }
}

TEST_F(VideoCommandsTest, ADroppedVideoMustBeAFileTheHostHandedOver) {
  const std::string clip = write("drop/clip.webm", "twelve bytes");
  videos_.remember_drop({clip});
  EXPECT_TRUE(set_source({{"name", "clip.webm"}, {"size", 12}}).ok);
  ASSERT_TRUE(videos_.selected("main"));
  EXPECT_EQ(videos_.selected("main")->path, clip);
  // Another size or name is no file that was dropped.
  EXPECT_EQ(error_of(set_source({{"name", "clip.webm"}, {"size", 13}})),
            "forbidden path: clip.webm");
  EXPECT_EQ(error_of(set_source({{"name", "else.webm"}, {"size", 12}})),
            "forbidden path: else.webm");
  // null: the page has no video any more.
  EXPECT_TRUE(set_source(nullptr).ok);
  EXPECT_FALSE(videos_.selected("main"));
  EXPECT_TRUE(error_of(set_source("clip.webm")).starts_with("invalid args `source`"));
}

// A FIFO named like a video, in a picked folder or in the chosen video's place, is refused at
// once: an open that waited for a writer would hold a worker for good, and enough such calls
// would leave no worker for any other command.
TEST_F(VideoCommandsTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string folder = root_ + "/picked";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder + "/pipe.mp4").c_str(), 0600), 0);
  const std::string clip = write("picked/clip.mp4", "video");
  const std::string out = root_ + "/out.mp4";
  file_scope_.allow_directory(folder, false);
  file_scope_.allow_file(out);
  // In a child, which is ended should a call wait for a writer.
  const auto errors = run_in_child([&] {
    std::string seen = error_of(set_source({{"path", folder + "/pipe.mp4"}})) + "\n";
    // The chosen video, then a FIFO put in its place before the export opens it.
    if (!set_source({{"path", clip}}).ok) return seen + "clip refused";
    std::filesystem::remove(clip);
    if (::mkfifo(clip.c_str(), 0600) != 0) return seen + "no FIFO";
    return seen + error_of(export_to(out));
  });
  ASSERT_TRUE(errors) << "a call waited for a writer";
  EXPECT_EQ(*errors, "The video " + folder +
                         "/pipe.mp4 cannot be read: it is not a regular file.\n"
                         "The video " +
                         clip + " has changed since it was chosen.");
}

TEST_F(VideoCommandsTest, TheListenerHearsEveryChoice) {
  std::vector<std::pair<std::string, bool>> heard;
  videos_.set_listener([&](const std::string& w, bool has) { heard.emplace_back(w, has); });
  const std::string clip = write("clip.mov", "v");
  file_scope_.allow_file(clip);
  EXPECT_TRUE(set_source({{"path", clip}}).ok);
  EXPECT_TRUE(set_source(nullptr).ok);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"main", true}, {"main", false}}));
}

TEST_F(VideoCommandsTest, ExportChecksTheDestinationAndTheChoice) {
  const std::string clip = write("clip.mp4", "video");
  const std::string out = root_ + "/out.mp4";
  // No video chosen yet.
  file_scope_.allow_file(out);
  EXPECT_EQ(error_of(export_to(out)), "no video is chosen");
  file_scope_.allow_file(clip);
  ASSERT_TRUE(set_source({{"path", clip}}).ok);
  // A destination no save dialog returned.
  const std::string elsewhere = root_ + "/elsewhere.mp4";
  EXPECT_EQ(error_of(export_to(elsewhere)), "forbidden path: " + elsewhere);
  EXPECT_EQ(error_of(send(bytes_call("plugin:video|export", "PNG", {}))), "missing file path");
  EXPECT_EQ(error_of(export_to(out, "")), "unexpected invoke body");
  EXPECT_TRUE(services_.exports.empty());

  // Allowed: the services get the open source, the layer and the destination.
  EXPECT_TRUE(export_to(out).ok);
  ASSERT_EQ(services_.exports.size(), 1u);
  EXPECT_EQ(services_.exports[0].destination, out);
  EXPECT_EQ(
      std::string(services_.exports[0].layer_png.begin(), services_.exports[0].layer_png.end()),
      "PNG");
  ASSERT_TRUE(services_.exports[0].source);
  char buffer[5] = {};
  EXPECT_EQ(::pread(services_.exports[0].source->fd(), buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "video");

  // The outcome reaches the page.
  services_.export_result = {ExportEnd::Cancelled, {}};
  EXPECT_EQ(error_of(export_to(out)), "the export was cancelled");
  services_.export_result = {ExportEnd::Failed, "disk full"};
  EXPECT_EQ(error_of(export_to(out)), "disk full");
}

TEST_F(VideoCommandsTest, AFileReplacedAfterTheChoiceIsNotExported) {
  const std::string clip = write("clip.mp4", "video");
  const std::string out = root_ + "/out.mp4";
  file_scope_.allow_file(clip);
  file_scope_.allow_file(out);
  ASSERT_TRUE(set_source({{"path", clip}}).ok);
  // Another file put in its place (made first, so it cannot reuse the old one's inode).
  fs::rename(write("another.mp4", "another"), clip);
  EXPECT_TRUE(error_of(export_to(out)).ends_with("has changed since it was chosen."));
  EXPECT_TRUE(services_.exports.empty());
}

TEST_F(VideoCommandsTest, TheGrantAllowsBothCommandsAndNoOther) {
  EXPECT_EQ(error_of(send("plugin:video|burn", {})),
            "Command plugin:video|burn not allowed by ACL");
  EXPECT_EQ(error_of(send("plugin:video|Export", {})),
            "Command plugin:video|Export not allowed by ACL");
}

// ---- the output file -------------------------------------------------------------------------

TEST_F(VideoCommandsTest, TheOutputAppearsOnlyWhenCommitted) {
  const std::string out = root_ + "/out.mp4";
  write("out.mp4", "old");
  {
    auto file = OutputFile::create(out);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(::write(file->file()->fd(), "new", 3), 3);
    std::ofstream(file->scratch_path()) << "scratch";
    EXPECT_EQ(read(out), "old");  // the chosen path holds no partial video
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(read(out), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mp4"});

  // Dropped without a commit (a cancel, a failure): nothing stays behind.
  {
    auto file = OutputFile::create(root_ + "/second.mp4");
    ASSERT_TRUE(file);
    std::ofstream(file->scratch_path()) << "scratch";
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"out.mp4"});
}

TEST_F(VideoCommandsTest, AReadOnlyFolderRefusesTheOutputWithAReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directory(root_ + "/locked");
  ::chmod((root_ + "/locked").c_str(), 0555);
  auto file = OutputFile::create(root_ + "/locked/out.mp4");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("Permission denied"), std::string::npos) << file.error();
  ::chmod((root_ + "/locked").c_str(), 0755);
}

// ---- progress --------------------------------------------------------------------------------

TEST(ProgressEstimateTest, FractionAndTimeLeft) {
  using namespace std::chrono_literals;
  const auto t0 = ProgressEstimate::Clock::now();
  ProgressEstimate estimate;
  // Nothing known yet: no duration, or nothing done.
  EXPECT_EQ(estimate.at(t0, 1, 0).fraction, 0);
  EXPECT_FALSE(estimate.at(t0 + 3s, 0, 20).seconds_left);
  // The first frame done after 3 s of start-up: the speed counts from there.
  auto first = estimate.at(t0 + 3s, 1, 20);
  EXPECT_DOUBLE_EQ(first.fraction, 0.05);
  EXPECT_FALSE(first.seconds_left);
  EXPECT_FALSE(estimate.at(t0 + 3500ms, 1.5, 20).seconds_left);  // under a second of it
  // 4 s of media in 2 s: 15 s of media left at 2 media seconds per second.
  auto p = estimate.at(t0 + 5s, 5, 20);
  EXPECT_DOUBLE_EQ(p.fraction, 0.25);
  ASSERT_TRUE(p.seconds_left);
  EXPECT_NEAR(*p.seconds_left, 7.5, 1e-9);
  // Past the end (the last frame's time can exceed the container's duration): clamped.
  auto end = estimate.at(t0 + 14s, 21, 20);
  EXPECT_DOUBLE_EQ(end.fraction, 1);
  EXPECT_EQ(*end.seconds_left, 0);
}

TEST(ProgressEstimateTest, Texts) {
  EXPECT_EQ(percent_text(0), "0%");
  EXPECT_EQ(percent_text(0.499), "49%");
  EXPECT_EQ(percent_text(1.2), "100%");
  EXPECT_EQ(time_left_text(std::nullopt), "");
  EXPECT_EQ(time_left_text(0.2), "about 1 s left");
  EXPECT_EQ(time_left_text(12.1), "about 13 s left");
  EXPECT_EQ(time_left_text(59), "about 59 s left");
  EXPECT_EQ(time_left_text(61), "about 2 min left");
}

}  // namespace
}  // namespace quorvex::testing_support
