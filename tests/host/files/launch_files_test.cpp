#include "files/launch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands_fixture.h"
#include "media/media_urls.h"
#include "support/percent.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class OpenableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvex-opened-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string make(const std::string& name, const std::string& content = "bytes") {
    std::ofstream(dir_ / name) << content;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST_F(OpenableFile, AcceptsEveryTableTypeInAnyCase) {
  for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.webp", "e.gif", "f.HEIC", "g.heif",
                           "h.mp4", "i.MOV", "j.webm", "k.m4v"}) {
    auto checked = check_openable_file(make(name));
    EXPECT_TRUE(checked) << name << ": " << (checked ? "" : checked.error());
  }
}

TEST_F(OpenableFile, SaysWhyAFileCannotBeOpened) {
  make("notes.txt");
  make("empty.png", "");
  fs::create_directories(dir_ / "album.png");
  ::mkfifo((dir_ / "pipe.mp4").c_str(), 0600);
  fs::create_symlink(dir_ / "gone.png", dir_ / "dangling.png");
  const std::string invalid_name = "caf\xe9.png";
  make(invalid_name);
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt",
       "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF), videos (MP4, MOV, WebM, "
       "M4V) and Quorvex projects only."},
      {"svg.svg",
       "Quorvex opens pictures (PNG, JPEG, WebP, GIF, HEIC, HEIF), videos (MP4, MOV, WebM, "
       "M4V) and Quorvex projects only."},
      {"missing.jpg", "No such file or directory."},
      {"dangling.png", "No such file or directory."},
      {"album.png", "It is a folder, not a file."},
      {"pipe.mp4", "It is not a regular file."},
      {"empty.png", "The file is empty."},
      {invalid_name, "Its name is not valid UTF-8 text."},
  };
  for (const auto& [name, why] : cases) {
    auto checked = check_openable_file((dir_ / name).string());
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error(), why) << name;
  }
}

// A file opened from outside is admitted for reading, by the name it was given: the page can
// show it, stat it and export from it, but never write it, and a symbolic link given this way
// opens nothing of where it points but the file it pointed to when it was given.
class GivenFileTest : public testing_support::CommandsTest {
 protected:
  int asset_status(const std::string& path) {
    Request request;
    request.url = "asset://localhost/" + percent_encode_component(path);
    return respond_media_request(request, &media_scope_).status;
  }
  std::string stat_outcome(const std::string& path) {
    const CommandReply reply = send("plugin:fs|stat", {{"path", path}});
    return reply.ok ? "read" : error_of(reply);
  }
  std::string write_outcome(const std::string& path) {
    const CommandReply reply = send(bytes_call("plugin:fs|write_file", "overwritten",
                                               {{"path", percent_encode_component(path)}}));
    return reply.ok ? "written" : error_of(reply);
  }
  std::string open_outcome(const std::string& path, const Json& options) {
    const CommandReply reply = send("plugin:fs|open", {{"path", path}, {"options", options}});
    return reply.ok ? "opened" : error_of(reply);
  }
};

TEST_F(GivenFileTest, ALinkGivenFromOutsideIsReadableByItsOwnNameOnly) {
  const std::string secret = write("outside/secret.txt", "secret");
  const std::string other = write("outside/other.png", "other");
  const std::string link = root_ + "/given/link.png";
  std::filesystem::create_directories(root_ + "/given");
  std::filesystem::create_symlink(secret, link);
  ASSERT_TRUE(admit_opened_file(link, file_scope_, media_scope_));

  const std::string forbidden_link = "forbidden path: " + link;
  const std::string forbidden_secret = "forbidden path: " + secret;
  // Read through the name it was given: the file it led to.
  EXPECT_EQ(stat_outcome(link), "read");
  EXPECT_EQ(asset_status(link), 200);
  EXPECT_EQ(open_outcome(link, {{"read", true}}), "opened");
  // Never written, by either name, in any way.
  EXPECT_EQ(write_outcome(link), forbidden_link);
  EXPECT_EQ(open_outcome(link, {{"write", true}}), forbidden_link);
  EXPECT_EQ(open_outcome(link, {{"read", true}, {"append", true}}), forbidden_link);
  EXPECT_EQ(write_outcome(secret), forbidden_secret);
  EXPECT_EQ(read(secret), "secret");
  // The target's own name was never given.
  EXPECT_EQ(stat_outcome(secret), forbidden_secret);
  EXPECT_EQ(asset_status(secret), 403);
  // Pointed elsewhere later, the link leads to a file that was never given.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);
  EXPECT_EQ(stat_outcome(link), forbidden_link);
  EXPECT_EQ(asset_status(link), 403);
}

TEST_F(GivenFileTest, APlainFileGivenFromOutsideIsReadOnly) {
  const std::string photo = write("photo.png", "png bytes");
  const std::string clip = write("clip.mp4", "video");
  ASSERT_TRUE(admit_opened_file(photo, file_scope_, media_scope_));
  ASSERT_TRUE(admit_opened_file(clip, file_scope_, media_scope_));
  EXPECT_EQ(stat_outcome(photo), "read");
  EXPECT_EQ(asset_status(photo), 200);
  EXPECT_TRUE(send("plugin:video|set_source", {{"source", {{"path", clip}}}}).ok);
  EXPECT_EQ(write_outcome(photo), "forbidden path: " + photo);
  EXPECT_EQ(read(photo), "png bytes");
  // Nothing beside it comes with it.
  const std::string beside = write("PHOTO.PNG", "beside");
  EXPECT_EQ(stat_outcome(beside), "forbidden path: " + beside);
  EXPECT_EQ(asset_status(beside), 403);
  // A file the editor cannot take is admitted to neither scope.
  ASSERT_EQ(::mkfifo((root_ + "/pipe.png").c_str(), 0600), 0);
  EXPECT_FALSE(admit_opened_file(root_ + "/pipe.png", file_scope_, media_scope_));
  EXPECT_EQ(asset_status(root_ + "/pipe.png"), 403);
}

}  // namespace
}  // namespace quorvex
