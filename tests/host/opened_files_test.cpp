/*
 * Checks which files may be opened, first by the extension read from a path, then by the state of
 * the file on disk. The fixture gives each test a folder of its own, and make() fills it and
 * returns the full path for check_openable_file. A refusal is compared word for word, so a change
 * to a message must be made here too.
 */
#include "opened_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(OpenedFiles, ExtensionFollowsThePagesRule) {
  // Only the last dot of the file name counts, not one in a folder's name, and the result is in
  // lower case. A hyphen or a trailing space after the dot leaves no extension at all, while
  // ".heic" counts as one.
  const std::pair<const char*, const char*> cases[] = {
      {"/p/photo.JPG", "jpg"}, {"/p/a.tar.mp4", "mp4"}, {"/p/README", ""}, {"/p/trailing.", ""},
      {"/p/x.jp-g", ""},       {"/p/dir.d/file", ""},   {"/p/x.mp4 ", ""}, {"/p/.heic", "heic"},
  };
  for (auto [path, extension] : cases) EXPECT_EQ(openable_extension_of(path), extension) << path;
}

class OpenableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("quorvex-opened-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string make(const std::string& name, const std::string& content = "bytes") {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned.
    std::ofstream(dir_ / name) << content;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(OpenableFile, AcceptsEveryTableTypeInAnyCase) {
  for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.webp", "e.gif", "f.HEIC", "g.heif",
                           "h.mp4", "i.MOV", "j.webm", "k.m4v"}) {
    Result<void> checked = check_openable_file(make(name));
    // Asks for error() only after a failure, since a success holds none.
    EXPECT_TRUE(checked) << name << ": " << (checked ? "" : checked.error());
  }
}

TEST_F(OpenableFile, SaysWhyAFileCannotBeOpened) {
  make("notes.txt");
  make("empty.png", "");
  fs::create_directories(dir_ / "album.png");
  ::mkfifo((dir_ / "pipe.mp4").c_str(), 0600);
  fs::create_symlink(dir_ / "gone.png", dir_ / "dangling.png");
  // A lone 0xE9 byte opens a three-byte sequence in UTF-8, and the "." after it cannot continue
  // one.
  const std::string invalid_name = "caf\xe9.png";
  make(invalid_name);
  // "svg.svg" is never created, yet the answer is about its type: the extension is judged before
  // the file is looked for. The link is followed, so the absence of its target is what gets
  // reported.
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt",
       "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, "
       "M4V) only."},
      {"svg.svg",
       "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF) and videos (MP4, MOV, WebM, "
       "M4V) only."},
      {"missing.jpg", "No such file or directory."},
      {"dangling.png", "No such file or directory."},
      {"album.png", "It is a folder, not a file."},
      {"pipe.mp4", "It is not a regular file."},
      {"empty.png", "The file is empty."},
      {invalid_name, "Its name is not valid UTF-8 text."},
  };
  for (const auto& [name, why] : cases) {
    Result<void> checked = check_openable_file((dir_ / name).string());
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), why) << name;
  }
}

}  // namespace
}  // namespace quorvex
