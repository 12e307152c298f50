#include "project/project_format.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

using Json = nlohmann::ordered_json;

Project project(std::optional<ProjectMedia> media, std::vector<ProjectCaption> captions,
                int selected = 0) {
  return Project{std::move(media), std::move(captions), selected};
}

TEST(ProjectFormat, WritesWhatItReadsBack) {
  const std::string longest(180, 'x');
  // 90 characters outside the Basic Multilingual Plane: 180 UTF-16 units, as the field counts.
  std::string emoji;
  for (int i = 0; i < 90; ++i) emoji += "\xF0\x9F\x8C\x8A";
  std::vector<ProjectCaption> many;
  for (std::size_t i = 0; i < kMaxCaptions; ++i)
    many.push_back({"c", 5 + static_cast<int>(i % 91)});
  const Project cases[] = {
      project(std::nullopt, {{"night one in miami", 50}}),
      project(ProjectMedia{"/home/ann/Pictures/trip.jpg", "image", 123456, 1767225600123},
              {{"", 5}, {"two", 95}, {"tab\there", 20}}, 2),
      project(ProjectMedia{"/v/Caf\xC3\xA9 \"quoted\" \\ clip.MOV", "video", 0, -5},
              {{longest, 50}, {emoji, 51}, {"\xE2\x80\xAE rtl \xC2\xA0", 52}}, 1),
      project(ProjectMedia{"/m/a.heic", "image", (std::uint64_t{1} << 53) - 1, 0}, many, 999),
      // Timed captions over a video: either time, both, or none, up to the card's largest.
      project(ProjectMedia{"/v/talk.mp4", "video", 9, 0}, {{"from", 85, 500, std::nullopt},
                                                           {"to", 85, std::nullopt, 2000},
                                                           {"both", 85, 0, kMaxCaptionTimeMs},
                                                           {"none", 50}}),
  };
  for (const Project& p : cases) {
    const std::string text = write_project(p);
    auto read = read_project(text);
    ASSERT_TRUE(read) << read.error() << "\n" << text;
    EXPECT_EQ(*read, p) << text;
  }
}

TEST(ProjectFormat, TheFileIsTheDocumentedShape) {
  const std::string text =
      write_project(project(ProjectMedia{"/p/a.png", "image", 7, 9}, {{"hi", 40}}, 0));
  EXPECT_EQ(Json::parse(text), Json::parse(R"({"format": "quorvex-project", "version": 1,
      "media": {"path": "/p/a.png", "kind": "image", "size": 7, "modified": 9},
      "captions": [{"text": "hi", "position": 40}], "editor": {"selectedIndex": 0}})"));
}

// A valid file with one part replaced, by a JSON pointer into it.
std::string with(const std::string& pointer, const Json& value) {
  Json file = Json::parse(
      write_project(project(ProjectMedia{"/p/a.png", "image", 7, 9}, {{"hi", 40}, {"yo", 60}}, 1)));
  file[Json::json_pointer(pointer)] = value;
  return file.dump();
}
std::string without(const std::string& key) {
  Json file = Json::parse(write_project(project(std::nullopt, {{"hi", 40}})));
  file.erase(key);
  return file.dump();
}

TEST(ProjectFormat, RefusesAnythingOff) {
  const std::string valid = write_project(project(std::nullopt, {{"hi", 40}}));
  const std::pair<std::string, std::string> cases[] = {
      // Not JSON, or not ours.
      {"", "it is not JSON text"},
      {valid.substr(0, valid.size() / 2), "it is not JSON text"},
      {"[]", "it is not a Quorvex project"},
      {"{\"format\": \"other\", \"version\": 1}", "it is not a Quorvex project"},
      {valid.substr(0, valid.find("hi")) + "\xFF" + valid.substr(valid.find("hi") + 2),
       "it is not JSON text"},
      {valid + " {}", "it is not JSON text"},
      {std::string(1, '{') + "\"format\": \"quorvex-project\", \"format\": \"x\"}",
       "an entry appears twice"},
      {std::string(kMaxProjectBytes + 1, ' '), "it is too large"},
      {std::string(40, '[') + std::string(40, ']'), "it nests too deep"},
      // Versions.
      {with("/version", 0), "its version is unknown"},
      {with("/version", -1), "its version is unknown"},
      {with("/version", 1.0), "it has no version"},
      {with("/version", "1"), "it has no version"},
      {without("version"), "it has no version"},
      // Entries.
      {without("editor"), "it lacks \u201ceditor\u201d"},
      {with("/extra", true), "it has an unknown entry \u201cextra\u201d"},
      {with("/captions", Json::array()), "it has no caption"},
      {with("/captions", Json::object()), "its captions are not a list"},
      {with("/captions/0/position", 4), "caption 1\u2019s position is out of range"},
      {with("/captions/0/position", 96), "caption 1\u2019s position is out of range"},
      {with("/captions/0/position", 50.5), "caption 1\u2019s position is not a whole number"},
      {with("/captions/0/start", -1), "caption 1\u2019s start is out of range"},
      {with("/captions/0/end", kMaxCaptionTimeMs + 1), "caption 1\u2019s end is out of range"},
      {with("/captions/0/end", 1.5), "caption 1\u2019s end is not a whole number"},
      {with("/captions/0/start", "0:01"), "caption 1\u2019s start is not a whole number"},
      {with("/captions/1/position", "50"), "caption 2\u2019s position is not a whole number"},
      {with("/captions/0/text", std::string(181, 'x')), "caption 1 is too long"},
      {with("/captions/0/text", "a\nb"), "caption 1 holds a control character"},
      {with("/captions/0/text", nullptr), "caption 1 has no text"},
      {with("/captions/0/color", "red"), "caption 1 has an unknown entry \u201ccolor\u201d"},
      {with("/editor/selectedIndex", 2), "the selected caption is out of range"},
      {with("/editor/selectedIndex", -1), "the selected caption is out of range"},
      // The media.
      {with("/media/path", "relative.png"), "its media path is not absolute"},
      {with("/media/path", "/p/../etc/a.png"), "its media path holds \u201c..\u201d"},
      {with("/media/path", "/p/notes.txt"), "its media is no picture or video"},
      {with("/media/path", "/" + std::string(kMaxMediaPath, 'a') + ".png"),
       "its media path is too long"},
      {with("/media/kind", "video"), "its media kind does not match the file"},
      {with("/media/size", -1), "its media size is out of range"},
      {with("/media/size", 9007199254740992.0), "its media size is not a whole number"},
      {with("/media/size", std::uint64_t{1} << 60), "its media size is out of range"},
      {with("/media/modified", nullptr), "its media time is not a whole number"},
      {with("/media", "x"), "its media is not an object"},
  };
  for (const auto& [text, reason] : cases) {
    auto read = read_project(text);
    ASSERT_FALSE(read) << text.substr(0, 200);
    EXPECT_EQ(read.error(), "The project file is damaged: " + reason + ".") << text.substr(0, 200);
  }
}

TEST(ProjectFormat, SaysWhenANewerQuorvexWroteIt) {
  // Whatever the rest holds: a newer format may have any shape.
  for (const std::string& text :
       {with("/version", 2), with("/version", std::uint64_t{1} << 62),
        std::string(R"({"format": "quorvex-project", "version": 7, "layers": []})")}) {
    auto read = read_project(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "It was saved by a newer version of Quorvex. Update Quorvex to open it.");
  }
}

TEST(ProjectFormat, TakesThePagesContentByTheSameRules) {
  const auto page = [](const char* text) { return project_from_page(Json::parse(text)); };
  auto picked = page(R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0},
                        "media": {"path": "/p/clip.webm"}})");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(std::get<std::string>(picked->media), "/p/clip.webm");
  auto dropped =
      page(R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0},
                         "media": {"name": "d.png", "size": 3}})");
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_EQ(std::get<DroppedMedia>(dropped->media).name, "d.png");
  for (
      const char* off : {
          R"({"captions": [], "editor": {"selectedIndex": 0}, "media": null})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 1}, "media": null})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"path": "/etc/passwd"}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"path": "/p/a.png", "size": 1}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"name": "d.png"}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}})",
      })
    EXPECT_FALSE(page(off)) << off;
}

}  // namespace
}  // namespace quorvex
