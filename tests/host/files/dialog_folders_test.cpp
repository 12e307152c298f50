#include "files/dialog_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DialogFoldersTest : public ::testing::Test {
 protected:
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

  DialogFolders next_run(file_);
  EXPECT_EQ(next_run.folder_for(DialogKind::Open), "/home/ann/Videos");
  EXPECT_EQ(next_run.folder_for(DialogKind::Save), "/home/ann/Exports");
}

TEST_F(DialogFoldersTest, FolderNamesSurviveEscaping) {
  const std::string odd[] = {
      "/a\\b", "/line\nbreak", "/trailing blank ", "/tab\there", "/x=y", "/caf\xc3\xa9", "/"};
  for (const std::string& folder : odd) {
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

// What may sit where the key file belongs, from another program or another user: start-up reads
// it before the window shows, so none of it may stall start-up or fill the memory. Each is
// ignored as a missing file is, with one line on standard error that names it.
TEST_F(DialogFoldersTest, AKeyFileItCannotTrustIsIgnoredWithOneWarning) {
  const std::string good = "[Dialogs]\nopen-folder=/remembered\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
      // Readable text that would name a folder, but far more of it than this program writes.
      {"a 1 MiB file",
       [&](const fs::path& f) { std::ofstream(f) << good << std::string(1 << 20, '#') << "\n"; }},
      {"a file one byte too large",
       [&](const fs::path& f) {
         std::ofstream(f) << good
                          << std::string(DialogFolders::kMaxFileBytes - good.size() - 1, '#')
                          << "\n\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file_.parent_path());
    fs::create_directories(file_.parent_path());
    c.make(file_);
    // In a child, which is ended should the read wait for a writer or never end.
    const auto seen = testing_support::run_in_child([&] {
      ::testing::internal::CaptureStderr();
      const auto open = DialogFolders(file_).folder_for(DialogKind::Open);
      return open.value_or("<none>") + "|" + ::testing::internal::GetCapturedStderr();
    });
    ASSERT_TRUE(seen) << "the read never ended";
    const std::string warning = seen->substr(seen->find('|') + 1);
    EXPECT_EQ(seen->substr(0, seen->find('|')), "<none>");
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(file_.string()), std::string::npos) << warning;
  }
  // The largest file it reads is still read, without a word.
  fs::remove_all(file_.parent_path());
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << good << std::string(DialogFolders::kMaxFileBytes - good.size() - 1, '#')
                       << "\n";
  ASSERT_EQ(fs::file_size(file_), DialogFolders::kMaxFileBytes);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DialogFolders(file_).folder_for(DialogKind::Open), "/remembered");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(DialogFoldersTest, AnUnreadableKeyFileIsIgnoredWithOneWarning) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[Dialogs]\nopen-folder=/remembered\n";
  fs::permissions(file_, fs::perms::none);
  // As an ordinary user: root reads a file of mode 000.
  const auto seen = testing_support::run_in_child([&]() -> std::string {
    if (::geteuid() == 0 && !testing_support::become_user(testing_support::kUserA))
      return "no-user";
    ::testing::internal::CaptureStderr();
    const auto open = DialogFolders(file_).folder_for(DialogKind::Open);
    return open.value_or("<none>") + "|" + ::testing::internal::GetCapturedStderr();
  });
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->starts_with("<none>|quorvex: ignoring " + file_.string())) << *seen;
  EXPECT_TRUE(seen->ends_with(": Permission denied\n")) << *seen;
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
  EXPECT_FALSE(blocked.remember(DialogKind::Open, "/two/b.png"));
  EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/one\n");
}

// The key file is written by the app's one writer of whole files (replace_file_contents): it
// stays private whatever bits an older file had, a link to a file of the user's is written
// through and stays a link, and what is no regular file is refused at once, never waited on.
TEST_F(DialogFoldersTest, TheKeyFileIsReplacedByTheOneWriter) {
  fs::create_directories(file_.parent_path());
  {
    std::ofstream(file_) << "[Dialogs]\nopen-folder=/old\n";
    ::chmod(file_.c_str(), 0644);
    DialogFolders folders(file_);
    ASSERT_TRUE(folders.remember(DialogKind::Save, "/s/x.png"));
    EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/old\nsave-folder=/s\n");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    fs::remove(file_);
    const fs::path kept = dir_ / "dotfiles-dialogs.ini";
    std::ofstream(kept) << "";
    fs::create_symlink(kept, file_);
    DialogFolders folders(file_);
    ASSERT_TRUE(folders.remember(DialogKind::Open, "/o/y.png"));
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read(), "[Dialogs]\nopen-folder=/o\n");
  }
  {
    fs::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    DialogFolders folders(file_);
    (void)::testing::internal::GetCapturedStderr();  // the warning of the read at start-up
    const auto written = folders.remember(DialogKind::Open, "/o/y.png");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "cannot write " + file_.string() + ": it is a FIFO");
    EXPECT_TRUE(fs::is_fifo(file_));
  }
  // No temporary file stays beside it.
  for (const auto& entry : fs::directory_iterator(file_.parent_path()))
    EXPECT_EQ(entry.path(), file_);
}

TEST_F(DialogFoldersTest, ConcurrentRemembersLeaveBothFolders) {
  DialogFolders folders(file_);
  std::vector<std::thread> threads;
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
