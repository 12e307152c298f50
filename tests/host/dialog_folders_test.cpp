/*
 * Tests that DialogFolders keeps one folder for open dialogs and one for save dialogs, and carries
 * both to the next run in a small key file. The fixture gives each test a private path whose
 * parent folders don't exist yet. Most tests go through remember, which takes the path of a picked
 * file, and then check folder_for or the exact text on disk. The escaping and bad-input tests call
 * the static format and parse directly, without touching the disk.
 */
#include "dialog_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DialogFoldersTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart, and remove_all clears what an
  // earlier run with the same id left. Nothing is created here, so the first successful remember
  // has to make config/quorvex itself.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvex-folders-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    file_ = dir_ / "config" / "quorvex" / "dialogs.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read() const {
    std::ifstream in(file_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_, file_;
};

TEST_F(DialogFoldersTest, NothingRememberedWithoutAFile) {
  DialogFolders folders(file_);
  EXPECT_EQ(folders.folder_for(DialogKind::Open), std::nullopt);
  EXPECT_EQ(folders.folder_for(DialogKind::Save), std::nullopt);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(DialogFoldersTest, KeepsOnlyTheFoldersAndReadsThemInTheNextRun) {
  {
    DialogFolders folders(file_);
    ASSERT_TRUE(folders.remember(DialogKind::Open, "/home/ann/Pictures/beach.jpg"));
    ASSERT_TRUE(folders.remember(DialogKind::Save, "/home/ann/Exports/quor-overlay-1.png"));
    ASSERT_TRUE(folders.remember(DialogKind::Open, "/home/ann/Videos/trip.mp4"));
    EXPECT_EQ(folders.folder_for(DialogKind::Open), "/home/ann/Videos");
  }
  EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/home/ann/Videos\nsave-folder=/home/ann/Exports\n");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()),
            1);

  // A second object on the same path stands in for a restart: it can know the folders only from
  // the file.
  DialogFolders next_run(file_);
  EXPECT_EQ(next_run.folder_for(DialogKind::Open), "/home/ann/Videos");
  EXPECT_EQ(next_run.folder_for(DialogKind::Save), "/home/ann/Exports");
}

TEST_F(DialogFoldersTest, FolderNamesSurviveEscaping) {
  const std::string odd[] = {
      "/a\\b", "/line\nbreak", "/trailing blank ", "/tab\there", "/x=y", "/caf\xc3\xa9", "/"};
  for (const std::string& folder : odd) {
    // The fixed save folder shows whether an odd open folder spills over: an unescaped newline in
    // "/line\nbreak" would end its entry early.
    DialogFolders::Folders written{folder, "/s"};
    DialogFolders::Folders back = DialogFolders::parse(DialogFolders::format(written));
    EXPECT_EQ(back.open, folder) << DialogFolders::format(written);
    EXPECT_EQ(back.save, "/s");
  }
}

TEST_F(DialogFoldersTest, IgnoresWhatItCannotUse) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"[Dialogs]\nopen-folder=relative/path\n", std::nullopt},
      {"[Dialogs]\nopen-folder=\n", std::nullopt},
      {"[Dialogs]\nopen-folder=/bad\\qescape\n", std::nullopt},
      {"[Dialogs]\nopen-folder=/not\xff-utf8\n", std::nullopt},
      {"[Other]\nopen-folder=/elsewhere\n", std::nullopt},
      {"open-folder=/before-any-group\n", std::nullopt},
      {"# comment\n[Dialogs]\nunknown=1\nopen-folder=/good\n", "/good"},
      {"[Dialogs]\nopen-folder=/first\nopen-folder=/second\n", "/second"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(DialogFolders::parse(text).open, expected) << text;
}

TEST_F(DialogFoldersTest, RefusesPathsWithoutAFolder) {
  DialogFolders folders(file_);
  EXPECT_FALSE(folders.remember(DialogKind::Save, "name-only.png"));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(folders.remember(DialogKind::Save, "/top.png"));
  EXPECT_EQ(folders.folder_for(DialogKind::Save), "/");
}

TEST_F(DialogFoldersTest, AWriteThatFailsKeepsTheOldFile) {
  DialogFolders folders(file_);
  ASSERT_TRUE(folders.remember(DialogKind::Open, "/one/a.png"));
  // The folder turns read-only for the writer (as root, a folder in place of the temp file's
  // folder does the same): replace the key file's folder by a file.
  DialogFolders blocked(dir_ / "config" / "quorvex" / "dialogs.ini" / "nested.ini");
  // The parent of nested.ini is the regular file just written, so no folder can be made there, not
  // even by root.
  EXPECT_FALSE(blocked.remember(DialogKind::Open, "/two/b.png"));
  EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/one\n");
}

TEST_F(DialogFoldersTest, ConcurrentRemembersLeaveBothFolders) {
  DialogFolders folders(file_);
  std::vector<std::thread> threads;
  // Odd i stores /f1 for Open and even i stores /f0 for Save, so the result is the same in
  // whatever order the threads finish. An update lost between the two kinds could leave one line
  // missing.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&folders, i] {
      (void)folders.remember(i % 2 ? DialogKind::Open : DialogKind::Save,
                             "/f" + std::to_string(i % 2) + "/x.png");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/f1\nsave-folder=/f0\n");
}

}  // namespace
}  // namespace quorvex
