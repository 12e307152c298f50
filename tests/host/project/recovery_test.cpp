/*
 * Tests RecoveryStore on a real folder below the temporary directory, with a fresh path for each
 * test. Stores opened on the same folder play separate runs: one still in scope is a live run
 * holding its lock, and one that left scope without clear() or finish() is a crashed run. Results
 * are checked through left_behind() and the file extensions from names().
 */
#include "project/recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart, and remove_all clears what an
    // earlier run with the same id left.
    root_ = fs::temp_directory_path() / ("quorvex-recovery-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folder_ = (root_ / "state" / "quorvex").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Returns sorted extensions, since directory order is unspecified; a folder not yet created
  // gives an empty list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (fs::exists(folder_))
      for (const auto& entry : fs::directory_iterator(folder_))
        out.push_back(entry.path().extension().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path root_;
  std::string folder_;
};

TEST_F(Recovery, ARunsOwnFileIsNotLeftBehindWhileItLives) {
  RecoveryStore running(folder_);
  ASSERT_TRUE(running.write("first"));
  ASSERT_TRUE(running.write("second"));
  EXPECT_EQ(names(), (std::vector<std::string>{".lock", ".quorvex"}));
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  // Another run (the next start) sees nothing to offer while this one holds its lock.
  RecoveryStore next(folder_);
  EXPECT_TRUE(next.left_behind().empty());
  // Whichever of the two files is listed first, discarding it must change nothing while the lock
  // is held.
  next.discard(folder_ + "/" + fs::directory_iterator(folder_)->path().filename().string());
  EXPECT_EQ(names().size(), 2U);
}

TEST_F(Recovery, AFileWhoseRunIsGoneIsOfferedNewestFirstAndDiscarded) {
  std::string older, newer;
  {
    RecoveryStore crashed(folder_);
    ASSERT_TRUE(crashed.write("older"));
  }  // gone without clearing: its lock is released, as a killed process's is
  {
    RecoveryStore crashed(folder_);
    ASSERT_TRUE(crashed.write("newer"));
    // Modification times one second apart, whatever the file system's resolution.
    const auto found = RecoveryStore(folder_).left_behind();
    // Only "older" is listed, because the store that wrote "newer" still holds its lock, so
    // found[0] is the file to set back.
    ASSERT_EQ(found.size(), 1U);
    fs::last_write_time(found[0], fs::last_write_time(found[0]) - std::chrono::seconds(2));
  }
  RecoveryStore next(folder_);
  const auto found = next.left_behind();
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(read(found[0]), "newer");
  EXPECT_EQ(read(found[1]), "older");
  for (const auto& path : found) next.discard(path);
  EXPECT_TRUE(names().empty());
}

TEST_F(Recovery, ACleanEndLeavesNothingAndWritesNoMore) {
  RecoveryStore run(folder_);
  ASSERT_TRUE(run.write("work"));
  // After clear() the store can write again, but after finish() write() returns false and creates
  // nothing.
  run.clear();
  EXPECT_TRUE(names().empty());
  ASSERT_TRUE(run.write("more work"));
  run.finish();
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(run.write("after the end"));
  EXPECT_TRUE(names().empty());
}

TEST_F(Recovery, LooksAtNoOtherFile) {
  fs::create_directories(folder_);
  for (const char* name : {"unsaved-0123456789abcdef.txt", "unsaved-0123456789ABCDEF.quorvex",
                           "unsaved-0123.quorvex", "trip.quorvex"})
    std::ofstream(fs::path(folder_) / name) << "x";
  // Unlike the names above, these two have sixteen lowercase hex digits and the .quorvex ending,
  // so being a folder or a symbolic link rules them out.
  fs::create_directory(fs::path(folder_) / "unsaved-00000000000000ff.quorvex");
  fs::create_symlink("/etc/passwd", fs::path(folder_) / "unsaved-00000000000000fe.quorvex");
  RecoveryStore next(folder_);
  EXPECT_TRUE(next.left_behind().empty());
  next.discard(folder_ + "/trip.quorvex");
  next.discard("/etc/unsaved-0123456789abcdef.quorvex");
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "trip.quorvex"));
}

}  // namespace
}  // namespace quorvex
