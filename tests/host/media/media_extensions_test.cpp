#include "media/media_extensions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "media/dropped_files.h"
#include "video/video_sources.h"

namespace quorvex {
namespace {

TEST(MediaExtensions, TheHostAndThePageTakeTheSameMedia) {
  std::ifstream in(std::string(QUORVEX_PAGE_SOURCE) + "/media_extensions.json");
  ASSERT_TRUE(in) << "the page's table is missing";
  const auto page = nlohmann::json::parse(in);
  // extension → (type, kind), in the page's order.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> page_rows, host_rows;
  for (const auto& row : page)
    page_rows.push_back({row.at("extension"), {row.at("type"), row.at("kind")}});
  for (const MediaExtension& known : media_extensions()) {
    if (known.editor == EditorMedia::none) continue;
    host_rows.push_back(
        {std::string(known.extension),
         {std::string(known.type), known.editor == EditorMedia::picture ? "image" : "video"}});
  }
  EXPECT_EQ(host_rows, page_rows);
}

TEST(MediaExtensions, LookupIgnoresLetterCaseAndFolders) {
  struct Case {
    std::string_view path;
    std::string_view type;  // "" for none
    bool video;
  } cases[] = {
      {"/home/ann/clip.MOV", "video/quicktime", true},
      {"clip.m4v", "video/x-m4v", true},
      {"/a.mp4/clip", "", false},               // the folder's extension does not count
      {"film.mkv", "video/x-matroska", false},  // known, but not for the editor
      {"photo.HEIC", "image/heic", false},
      {"notes.", "", false},
      {"README", "", false},
      {"archive.tar.gz", "", false},
  };
  for (const auto& c : cases) {
    const MediaExtension* known = media_extension_of(c.path);
    EXPECT_EQ(known ? known->type : "", c.type) << c.path;
    EXPECT_EQ(has_video_extension(std::string(c.path)), c.video) << c.path;
  }
}

// The kind decides what a file opened from outside may be; the page's rule (the letters and
// digits after the last dot, page/src/intake.ts) must give the same answer.
TEST(MediaExtensions, EditorKindFollowsThePagesRule) {
  const std::pair<const char*, EditorMedia> cases[] = {
      {"/p/photo.JPG", EditorMedia::picture},  {"/p/a.tar.mp4", EditorMedia::video},
      {"/p/.heic", EditorMedia::picture},      {"/p/README", EditorMedia::none},
      {"/p/trailing.", EditorMedia::none},     {"/p/x.jp-g", EditorMedia::none},
      {"/p/dir.png/file", EditorMedia::none},  {"/p/x.mp4 ", EditorMedia::none},
      {"/p/film.mkv", EditorMedia::none},  // known for drops, not taken by the editor
      {"/p/x.png\xc3\xa9", EditorMedia::none},
  };
  for (auto [path, kind] : cases) EXPECT_EQ(editor_media_of(path), kind) << path;
}

}  // namespace
}  // namespace quorvex
