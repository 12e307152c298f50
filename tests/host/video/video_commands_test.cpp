// The "video" commands, the output file of an export, and the progress figures.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>

#include "child_process.h"
#include "commands_fixture.h"
#include "files/file_replacement.h"

namespace quorvex::testing_support {
namespace {

namespace fs = std::filesystem;

class VideoCommandsTest : public CommandsTest {
 protected:
  CommandReply set_source(const Json& source) {
    return send("plugin:video|set_source", {{"source", source}});
  }
  CommandReply export_to(const std::string& destination, const std::string& layer = "LAYER") {
    return send(bytes_call("plugin:video|export", layer, {{"path", destination}}));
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
  EXPECT_EQ(error_of(send(bytes_call("plugin:video|export", "LAYER", {}))), "missing file path");
  EXPECT_EQ(error_of(export_to(out, "")), "unexpected invoke body");
  EXPECT_TRUE(services_.exports.empty());

  // Allowed: the services get the open source, the layer and the destination.
  EXPECT_TRUE(export_to(out).ok);
  ASSERT_EQ(services_.exports.size(), 1u);
  EXPECT_EQ(services_.exports[0].destination, out);
  EXPECT_EQ(std::string(services_.exports[0].layer.begin(), services_.exports[0].layer.end()),
            "LAYER");
  ASSERT_TRUE(services_.exports[0].source);
  char buffer[5] = {};
  EXPECT_EQ(::pread(services_.exports[0].source->fd(), buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "video");
  // The destination's folder, held as it was checked, for the output to be made in.
  ASSERT_TRUE(services_.exports[0].folder);
  EXPECT_EQ(services_.exports[0].folder->judged(), out);
  // A destination that is no regular file is refused when the output is made.
  ASSERT_EQ(::mkfifo((root_ + "/pipe.mp4").c_str(), 0600), 0);
  Resolution fifo = resolve_path(root_ + "/pipe.mp4");
  ASSERT_TRUE(fifo.path);
  auto refused = OutputFile::create(root_ + "/pipe.mp4", *fifo.path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The video could not be saved as " + root_ +
                                 "/pipe.mp4: the path names a FIFO, not a regular file.");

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

// The export replaces a file only as a whole-file write would: where opening it for writing is
// allowed, keeping its owner, group and bits, and writing in place for a file with other names.
// As root the writer is another user of a child process; otherwise the cases that need a
// second user are skipped.
TEST_F(VideoCommandsTest, TheOutputReplacesOnlyWhatTheUserMayWrite) {
  const bool root = ::geteuid() == 0;
  const uid_t writer = root ? kUserB : ::geteuid();
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  fs::create_directories(root_ + "/own");
  fs::create_directories(root_ + "/shared");
  ASSERT_EQ(::chmod((root_ + "/shared").c_str(), 0777), 0);
  if (root) {
    ASSERT_EQ(::chown((root_ + "/own").c_str(), writer, writer), 0);
  }
  struct Case {
    const char* name;
    std::string path;
    uid_t owner;
    mode_t mode;
    bool replaced;
    const char* link = nullptr;  // a second name of the file
  };
  const Case cases[] = {
      {"the writer's own read-only file", root_ + "/own/readonly.mp4", writer, 0444, false},
      {"root's file in the writer's folder", root_ + "/own/roots.mp4", 0, 0644, false},
      {"another user's file in a shared folder", root_ + "/shared/theirs.mp4", kUserA, 0644, false},
      {"another user's file that the writer may write", root_ + "/shared/open.mp4", kUserA, 0666,
       true},
      {"the writer's file with a second name", root_ + "/own/linked.mp4", writer, 0640, true,
       "linked-too.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != writer && !root) {
      std::cout << "skipped (needs root to act as two users): " << c.name << "\n";
      continue;
    }
    write(c.path.substr(root_.size() + 1), "old");
    const std::string folder = c.path.substr(0, c.path.rfind('/'));
    if (c.link) {
      ASSERT_EQ(::link(c.path.c_str(), (folder + "/" + c.link).c_str()), 0);
    }
    if (root) {
      ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.owner), 0);
    }
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    auto error = run_in_child([&] {
      if (root && !become_user(writer)) return std::string("cannot become the writer");
      auto file = OutputFile::create(c.path);
      if (!file) return file.error();
      if (::write(file->file()->fd(), "new", 3) != 3) return std::string("write failed");
      auto committed = file->commit();
      return committed ? std::string() : committed.error();
    });
    ASSERT_TRUE(error);
    struct stat st;
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.replaced) {
      EXPECT_EQ(*error, "");
      EXPECT_EQ(read(c.path), "new");
    } else {
      EXPECT_EQ(*error, "The video could not be saved as " + c.path + ": Permission denied.");
      EXPECT_EQ(read(c.path), "old");
    }
    if (c.link) {
      EXPECT_EQ(read(folder + "/" + c.link), "new");
      EXPECT_EQ(st.st_nlink, 2u);
    }
  }
  for (const char* folder : {"/own", "/shared"}) {
    for (const auto& e : fs::directory_iterator(root_ + folder))
      EXPECT_FALSE(e.path().filename().string().starts_with(".quorvex-"))
          << "a temporary file stayed: " << e.path();
  }
}

// The video goes into the folder that was checked when the export began, even when a link
// takes that folder's name while the video is written.
TEST_F(VideoCommandsTest, AFolderSwappedForALinkDuringTheExportKeepsTheVideo) {
  fs::create_directories(root_ + "/picked");
  fs::create_directories(root_ + "/outside");
  auto file = OutputFile::create(root_ + "/picked/out.mp4");
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(::write(file->file()->fd(), "new", 3), 3);
  fs::rename(root_ + "/picked", root_ + "/moved");
  fs::create_directory_symlink(root_ + "/outside", root_ + "/picked");
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(read(root_ + "/moved/out.mp4"), "new");
  EXPECT_TRUE(fs::is_empty(root_ + "/outside"));
  EXPECT_EQ(fs::directory_iterator(root_ + "/moved")->path().filename(), "out.mp4");
}

// An export killed outright (kill -9) leaves its temporary files; the next export into that
// folder removes them, and nothing else: only our exact names, regular files of this user,
// unchanged for a while and locked by no running export.
TEST_F(VideoCommandsTest, AStartingExportRemovesStaleTemporariesOfOurs) {
  fs::create_directories(root_ + "/out");
  const std::string dir = root_ + "/out/";
  const std::string hex = "0123456789abcdef";
  auto make = [&](const std::string& name, bool old) {
    std::ofstream(dir + name) << "partial";
    if (old) {
      const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ::utimensat(AT_FDCWD, (dir + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  };
  const std::vector<std::string> stale = {".quorvex-" + hex + ".tmp",
                                          ".quorvex-" + hex + ".mdat.tmp",
                                          ".quorvex-fedcba9876543210.mp4.tmp"};
  for (const auto& name : stale) make(name, true);
  std::vector<std::string> kept = {
      ".quorvex-1111111111111111.tmp",  // recent: an export may be writing it
      ".quorvex-2222222222222222.tmp",  // old, but locked by a running export
      ".quorvex-0123456789ABCDEF.tmp",  // not our pattern (upper case)
      ".quorvex-0123456789abcde.tmp",   // not our pattern (15 digits)
      ".quorvex-" + hex + ".tmp.keep",  // not our pattern (ending)
      "notes.tmp",
  };
  make(kept[0], false);
  for (std::size_t i = 1; i < kept.size(); ++i) make(kept[i], true);
  UniqueFd locked(::open((dir + kept[1]).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(locked.get(), LOCK_EX), 0);
  // Our pattern, but a folder and a link: not files we write.
  fs::create_directory(dir + ".quorvex-3333333333333333.tmp");
  fs::create_symlink(dir + "notes.tmp", dir + ".quorvex-4444444444444444.tmp");
  kept.push_back(".quorvex-3333333333333333.tmp");
  kept.push_back(".quorvex-4444444444444444.tmp");
  if (::geteuid() == 0) {
    make(".quorvex-5555555555555555.tmp", true);  // another user's
    ASSERT_EQ(::chown((dir + ".quorvex-5555555555555555.tmp").c_str(), kUserA, kUserA), 0);
    kept.push_back(".quorvex-5555555555555555.tmp");
  }

  auto file = OutputFile::create(dir + "video.mp4");
  ASSERT_TRUE(file) << file.error();
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir + name)) << name;
  for (const auto& name : kept)
    EXPECT_TRUE(fs::symlink_status(dir + name).type() != fs::file_type::not_found) << name;
  // The export's own files are locked while it runs: another run's cleanup leaves them.
  int ours = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (std::find(kept.begin(), kept.end(), name) != kept.end() || !e.is_regular_file()) continue;
    ++ours;
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
  }
  EXPECT_EQ(ours, 2);  // the video's temporary and the muxer's scratch file
  UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(remove_stale_temporaries(folder.get()), 0);
  file->discard();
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
