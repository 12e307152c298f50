/*
 * Exercises the registry that turns dropped paths into single-use, expiring URLs, and the
 * responder that answers requests for them. add_drop describes the regular files and gives each a
 * URL; respond_drop_request looks a URL up in the same registry and answers with the content or a
 * 404. A drop must therefore come before the fetch, and a successful fetch uses the URL up. The
 * last test checks the lookup from file name to media type, which needs no registry.
 */
#include "media/dropped_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class DropRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart. Tests within one process share the directory name,
    // so TearDown has to empty it before the next SetUp.
    dir_ = fs::temp_directory_path() / ("drop-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    // Ten bytes that are no real JPEG: the type expected later can only come from the name. The
    // temporary stream closes at the end of the statement, so the size is final when a test drops
    // the file.
    std::ofstream(dir_ / "Beach 1.JPG", std::ios::binary) << "jpeg bytes";
    std::ofstream(dir_ / "clip.webm", std::ios::binary) << std::string(3000, 'v');
  }
  void TearDown() override { fs::remove_all(dir_); }

  Response get(const std::string& url) {
    Request request;
    request.url = url;
    return respond_drop_request(registry_, request);
  }

  fs::path dir_;
  DropRegistry registry_;
};

TEST_F(DropRegistryTest, DescribesRegularFilesAndServesEachUrlExactlyOnce) {
  // The result keeps the order of the drop but closes the gaps: files[1] is the fourth path, not
  // the second.
  auto files = registry_.add_drop({(dir_ / "Beach 1.JPG").string(), (dir_ / "folder").string(),
                                   (dir_ / "missing.png").string(), (dir_ / "clip.webm").string()});
  ASSERT_EQ(files.size(), 2u);  // the folder and the missing file are left out
  EXPECT_EQ(files[0].name, "Beach 1.JPG");
  EXPECT_EQ(files[0].type, "image/jpeg");
  EXPECT_EQ(files[0].size, 10u);
  EXPECT_EQ(files[1].name, "clip.webm");
  EXPECT_EQ(files[1].type, "video/webm");
  EXPECT_EQ(files[1].size, 3000u);
  EXPECT_NE(files[0].url, files[1].url);
  EXPECT_TRUE(files[0].url.starts_with("quorvex-drop://localhost/"));

  Response first = get(files[0].url);
  EXPECT_EQ(first.status, 200);
  // The page's origin has another scheme than the drop URL, so its fetch is cross-origin and needs
  // this header to read the answer.
  EXPECT_EQ(first.header("Access-Control-Allow-Origin").value_or(""), "quorvex://localhost");
  const Bytes body = first.read_body();
  EXPECT_EQ(std::string(body.begin(), body.end()), "jpeg bytes");

  // Used once: gone. The other file of the drop is still there.
  EXPECT_EQ(get(files[0].url).status, 404);
  EXPECT_EQ(get(files[1].url).read_body().size(), 3000u);
}

TEST_F(DropRegistryTest, UnknownOrForgedUrlsServeNothing) {
  // With a live entry in the registry, the 404s below show that the URLs do not match, not merely
  // that there is nothing to serve.
  registry_.add_drop({(dir_ / "clip.webm").string()});
  for (const char* url :
       {"quorvex-drop://localhost/", "quorvex-drop://localhost/00",
        "quorvex-drop://localhost/../../etc/passwd", "quorvex-drop://localhost/%2Fetc%2Fpasswd"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(get(url).status, 404);
  }
}

TEST_F(DropRegistryTest, UrlsExpireUnusedAfterTheirLifetime) {
  const auto start = DropRegistry::Clock::now();
  auto now = start;
  // The registry reads the time through this reference, so assigning to now moves its clock
  // without sleeping.
  DropRegistry registry([&now] { return now; });
  auto serve = [&](const DroppedFile& file) {
    Request request;
    request.url = file.url;
    return respond_drop_request(registry, request).status;
  };
  // Two files, because a successful fetch uses up its URL: each side of the time limit needs one
  // of its own.
  const auto drop =
      registry.add_drop({(dir_ / "clip.webm").string(), (dir_ / "Beach 1.JPG").string()});
  ASSERT_EQ(drop.size(), 2u);
  now = start + DropRegistry::kLifetime - std::chrono::seconds(1);
  EXPECT_EQ(serve(drop[0]), 200) << "a moment before the end of its lifetime";
  now = start + DropRegistry::kLifetime;
  EXPECT_EQ(serve(drop[1]), 404) << "at the end of its lifetime, unused";
  // A later drop counts from its own moment.
  const auto later = registry.add_drop({(dir_ / "clip.webm").string()});
  // The later drop was made at start + kLifetime, so now becomes start + 2 * kLifetime - 1 s:
  // still one second inside its own lifetime.
  now += DropRegistry::kLifetime - std::chrono::seconds(1);
  EXPECT_EQ(serve(later[0]), 200);
}

// Between the drop and the page's fetch, another file can take a dropped file's name: a FIFO
// must not hold the worker until a writer comes, and another regular file is not what the
// user dropped.
TEST_F(DropRegistryTest, AFileReplacedSinceTheDropIsNotServed) {
  const fs::path clip = dir_ / "clip.webm";
  const fs::path photo = dir_ / "Beach 1.JPG";
  const auto drop = registry_.add_drop({clip.string(), photo.string()});
  ASSERT_EQ(drop.size(), 2u);
  // The name has to be free first: mkfifo fails on an existing path.
  fs::remove(clip);
  ASSERT_EQ(::mkfifo(clip.c_str(), 0600), 0);
  std::ofstream(dir_ / "other.jpg", std::ios::binary) << "other bytes";
  // The rename puts a different regular file under the dropped name. Its 11 bytes also differ in
  // length from the 10 that were dropped.
  fs::rename(dir_ / "other.jpg", photo);
  const auto statuses = testing_support::run_in_child([&] {
    return std::to_string(get(drop[0].url).status) + " " + std::to_string(get(drop[1].url).status);
  });
  ASSERT_TRUE(statuses) << "the answer waited for a writer";
  EXPECT_EQ(*statuses, "404 404");
}

TEST(DroppedFileTypes, FollowTheExtensionCaseInsensitively) {
  // Only the part after the last dot counts, so a.tar.mp4 is a video. An empty type means none is
  // known, as for a missing extension or one with a hyphen in it.
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "image/png"},     {"a.HEIC", "image/heic"},
      {"a.tar.mp4", "video/mp4"}, {"a.MOV", "video/quicktime"},
      {"a.svg", "image/svg+xml"}, {"noext", ""},
      {"trailing.", ""},          {"a.jp-g", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(media_type_for_file_name(name), type) << name;
}

}  // namespace
}  // namespace quorvex
