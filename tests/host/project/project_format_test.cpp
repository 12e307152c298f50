/*
 * Pins down the text of a project file: what write_project produces, what read_project accepts,
 * and the words with which it refuses the rest. Valid projects must come back equal after writing
 * and reading. For refusals, with() and styled_with() take a valid file and replace one part of
 * it, so the reason reported can be traced to that part. The version written follows from the
 * content, kProjectVersion without styles and kStyledProjectVersion as soon as one caption has a
 * style. The last tests hold the page's content, read by project_from_page, to the same rules.
 */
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

// The position is fixed at 50, as these tests are about the style.
ProjectCaption styled(std::string text, CaptionStyle style) {
  ProjectCaption caption{std::move(text), 50};
  caption.style = std::move(style);
  return caption;
}

// A style unlike the standard one in every field.
CaptionStyle bold_look() {
  // Because no field has its default, one that the writer or the reader forgot would show up as a
  // difference. Size 300, bar opacity 100 and outline 25 are also the largest allowed; 301, 101
  // and 26 are refused further down.
  return CaptionStyle{300,  "#ffd60a", "#e4405f",           100,          25, "#0a0b0c",
                      true, true,      CaptionAlign::right, "Nimbus Sans"};
}

TEST(ProjectFormat, WritesWhatItReadsBack) {
  // Exactly the limit: 181 characters are refused as too long.
  const std::string longest(180, 'x');
  // 90 characters outside the Basic Multilingual Plane: 180 UTF-16 units, as the field counts.
  std::string emoji;
  // Each of these takes four bytes in UTF-8 and two units in UTF-16, so the text is 360 bytes but
  // 180 units. A limit counted in bytes would wrongly refuse it.
  for (int i = 0; i < 90; ++i) emoji += "\xF0\x9F\x8C\x8A";
  std::vector<ProjectCaption> many;
  // The remainder runs from 0 to 90, so the positions go through the whole allowed range, 5 to 95,
  // and start again at 5 for i = 91.
  for (std::size_t i = 0; i < kMaxCaptions; ++i)
    many.push_back({"c", 5 + static_cast<int>(i % 91)});
  // The values sit at the edges. A caption may be empty or hold a tab, though a line feed is
  // refused elsewhere. Quotes and backslashes in a path have to be escaped and come back single. A
  // modified time may be negative, that is before 1970, and the largest size, 2^53 - 1, is the
  // last up to which a double holds every whole number exactly. Selecting 999 needs at least 1000
  // captions, as the index counts from 0.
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
    // None of these projects has a style, and timed captions alone do not raise the version.
    EXPECT_EQ(Json::parse(text).at("version"), kProjectVersion) << text;
    auto read = read_project(text);
    ASSERT_TRUE(read) << read.error() << "\n" << text;
    EXPECT_EQ(*read, p) << text;
  }
}

TEST(ProjectFormat, KeepsStylesInAVersion2File) {
  // The family name at its bound: 50 characters outside the Basic Multilingual Plane.
  std::string wide_font;
  // Two UTF-16 units each, so 50 of them make 100, the same bound that the 100 plain letters of
  // widest reach.
  for (int i = 0; i < 50; ++i) wide_font += "\xF0\x9D\x90\x80";
  // The lower end of each range, with both flags off and no font name, which is allowed.
  CaptionStyle smallest{50,    "#000000", "#ffffff",          0, 0, "#ffffff",
                        false, false,     CaptionAlign::left, ""};
  CaptionStyle widest = bold_look();
  widest.font = std::string(100, 'f');
  CaptionStyle astral = CaptionStyle{};
  astral.font = wide_font;
  CaptionStyle quoted = CaptionStyle{};
  quoted.font = "Caf\xC3\xA9 \"Sans\" \\ \xC2\xA0";
  // The order of the captions matters here: styled ones stand between plain and timed ones, so a
  // style that slipped to its neighbour would break the comparison.
  const Project cases[] = {
      project(std::nullopt, {styled("bold", bold_look())}),
      // The standard look itself, as a file may hold it: kept as it is.
      project(std::nullopt, {styled("standard", CaptionStyle{}), {"plain", 50}}, 1),
      project(ProjectMedia{"/v/talk.mp4", "video", 9, 0},
              {{"none", 50},
               styled("small", smallest),
               styled("widest", widest),
               styled("astral", astral),
               styled("quoted", quoted),
               {"timed", 85, 500, 2000, bold_look()}},
              3),
  };
  for (const Project& p : cases) {
    const std::string text = write_project(p);
    // This holds for the standard look too: what counts is that a style is present, not that it
    // differs from the default.
    EXPECT_EQ(Json::parse(text).at("version"), kStyledProjectVersion) << text;
    auto read = read_project(text);
    ASSERT_TRUE(read) << read.error() << "\n" << text;
    EXPECT_EQ(*read, p) << text;
  }
}

TEST(ProjectFormat, AStyleIsWrittenInTheDocumentedOrder) {
  const std::string text = write_project(project(std::nullopt, {styled("hi", bold_look())}));
  // ordered_json keeps the keys in the order of the file, so comparing the two dumps compares the
  // order as well as the values. Parsing the expected text first removes its line breaks and
  // spaces.
  const Json style = Json::parse(text).at("captions").at(0).at("style");
  EXPECT_EQ(style.dump(), Json::parse(R"({"size": 300, "textColour": "#ffd60a",
      "barColour": "#e4405f", "barOpacity": 100, "outline": 25, "outlineColour": "#0a0b0c",
      "shadow": true, "bold": true, "align": "right", "font": "Nimbus Sans"})")
                              .dump());
  // A caption without a style has no key for it.
  const Json plain = Json::parse(write_project(project(std::nullopt, {{"hi", 40}})));
  // The key is absent, not null: a null style is refused when read.
  EXPECT_FALSE(plain.at("captions").at(0).contains("style"));
}

TEST(ProjectFormat, AVersion2FileWithoutStylesIsRead) {
  Json file = Json::parse(write_project(project(std::nullopt, {{"hi", 40}})));
  // Raises the version and leaves the rest alone. The number is no part of the Project, so the
  // result equals what a version 1 file would give.
  file["version"] = 2;
  auto read = read_project(file.dump());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, project(std::nullopt, {{"hi", 40}}));
}

TEST(ProjectFormat, TheFileIsTheDocumentedShape) {
  const std::string text =
      write_project(project(ProjectMedia{"/p/a.png", "image", 7, 9}, {{"hi", 40}}, 0));
  // Written out by hand, because a round trip would not notice a key renamed in the writer and the
  // reader alike, while files already saved would no longer open.
  EXPECT_EQ(Json::parse(text), Json::parse(R"({"format": "quorvex-project", "version": 1,
      "media": {"path": "/p/a.png", "kind": "image", "size": 7, "modified": 9},
      "captions": [{"text": "hi", "position": 40}], "editor": {"selectedIndex": 0}})"));
}

// A valid file with one part replaced, by a JSON pointer into it.
std::string with(const std::string& pointer, const Json& value) {
  // Two captions with the second selected: a selectedIndex of 2 is then the first one out of
  // range, and a wrong caption can be told from the first.
  Json file = Json::parse(
      write_project(project(ProjectMedia{"/p/a.png", "image", 7, 9}, {{"hi", 40}, {"yo", 60}}, 1)));
  // A pointer to an entry that does not exist creates it, which is how the cases with unknown
  // entries such as "/extra" are made.
  file[Json::json_pointer(pointer)] = value;
  return file.dump();
}
// Removes an entry at the top level only; styled_without does the same inside a style.
std::string without(const std::string& key) {
  Json file = Json::parse(write_project(project(std::nullopt, {{"hi", 40}})));
  file.erase(key);
  return file.dump();
}

TEST(ProjectFormat, RefusesAnythingOff) {
  const std::string valid = write_project(project(std::nullopt, {{"hi", 40}}));
  // Pairs of a file and the middle of its message. Pointers count captions from 0 and messages
  // from 1, so "/captions/1/position" is reported as caption 2. Some pairs also fix the order of
  // the checks: a run of spaces over the limit is called too large and not bad JSON, so the size
  // is looked at first. A number written with a decimal point does not count as whole even when
  // its value is, as with version 1.0 or the size 9007199254740992.0, whereas 2^60 is whole but
  // out of range.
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
    // The text is cut for the report because one of the cases is longer than kMaxProjectBytes.
    ASSERT_FALSE(read) << text.substr(0, 200);
    EXPECT_EQ(read.error(), "The project file is damaged: " + reason + ".") << text.substr(0, 200);
  }
}

// A style as the file writes it.
Json style_of(const CaptionStyle& style) {
  // Taken from what the writer produces, so the helper need not repeat the names and the order of
  // the keys.
  return Json::parse(write_project(project(std::nullopt, {styled("s", style)})))
      .at("captions")
      .at(0)
      .at("style");
}

// A version 2 file with a style on its second caption, one part of which is replaced.
std::string styled_with(const std::string& pointer, const Json& value) {
  // The style is on the second caption, so a message that names caption 2 shows that the position
  // in the list is reported correctly.
  Json file =
      Json::parse(write_project(project(std::nullopt, {{"hi", 40}, styled("yo", bold_look())})));
  file[Json::json_pointer(pointer)] = value;
  return file.dump();
}
std::string styled_without(const std::string& key) {
  Json file =
      Json::parse(write_project(project(std::nullopt, {{"hi", 40}, styled("yo", bold_look())})));
  // Goes through the keys directly, since erase() takes a key and not a pointer.
  file["captions"][1]["style"].erase(key);
  return file.dump();
}

TEST(ProjectFormat, RefusesAStyleOff) {
  const std::string s = "/captions/1/style";
  // Numbers miss their range by one: 49 and 301 for the size, -1 and 101 for the opacity, -1 and
  // 26 for the outline. The colours fail in different ways: capitals, the short form, seven
  // characters without '#', a digit that is not hexadecimal, one digit too many. The nested object
  // is the fifth level, after file, list, caption and style, and is reported as too deep before
  // its name is found unknown. "Sans\0" is given its length of 5, or the string would end before
  // the NUL. U+0085 and U+009F are control characters above ASCII.
  const std::pair<std::string, std::string> cases[] = {
      // In a version 1 file, a style is damage: that version has none.
      {styled_with("/version", 1), "caption 2 has a style, which a version 1 file cannot hold"},
      {with("/captions/0/style", style_of(CaptionStyle{})),
       "caption 1 has a style, which a version 1 file cannot hold"},
      // Its shape.
      {styled_with(s, nullptr), "caption 2\u2019s style is not an object"},
      {styled_with(s, Json::array()), "caption 2\u2019s style is not an object"},
      {styled_with(s, "bold"), "caption 2\u2019s style is not an object"},
      {styled_with(s + "/colour", "#ffffff"),
       "caption 2\u2019s style has an unknown entry \u201ccolour\u201d"},
      {styled_with(s + "/Size", 100),
       "caption 2\u2019s style has an unknown entry \u201cSize\u201d"},
      {styled_without("font"), "caption 2\u2019s style lacks \u201cfont\u201d"},
      {styled_without("size"), "caption 2\u2019s style lacks \u201csize\u201d"},
      {styled_with(s + "/nested", Json::object({{"deeper", 1}})), "it nests too deep"},
      // Each field.
      {styled_with(s + "/size", 49), "caption 2\u2019s text size is out of range"},
      {styled_with(s + "/size", 301), "caption 2\u2019s text size is out of range"},
      {styled_with(s + "/size", 100.5), "caption 2\u2019s text size is not a whole number"},
      {styled_with(s + "/size", "100"), "caption 2\u2019s text size is not a whole number"},
      {styled_with(s + "/textColour", "#FFFFFF"),
       "caption 2\u2019s text colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/textColour", "#fff"),
       "caption 2\u2019s text colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/textColour", "ffffff0"),
       "caption 2\u2019s text colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/textColour", 0xffffff),
       "caption 2\u2019s text colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/barColour", "#12345g"),
       "caption 2\u2019s bar colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/barColour", "#1234567"),
       "caption 2\u2019s bar colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/barOpacity", -1), "caption 2\u2019s bar opacity is out of range"},
      {styled_with(s + "/barOpacity", 101), "caption 2\u2019s bar opacity is out of range"},
      {styled_with(s + "/barOpacity", true), "caption 2\u2019s bar opacity is not a whole number"},
      {styled_with(s + "/outline", 26), "caption 2\u2019s outline is out of range"},
      {styled_with(s + "/outline", -1), "caption 2\u2019s outline is out of range"},
      {styled_with(s + "/outlineColour", nullptr),
       "caption 2\u2019s outline colour is not a colour \u201c#rrggbb\u201d"},
      {styled_with(s + "/shadow", 1), "caption 2\u2019s shadow is not true or false"},
      {styled_with(s + "/shadow", "true"), "caption 2\u2019s shadow is not true or false"},
      {styled_with(s + "/bold", nullptr), "caption 2\u2019s boldness is not true or false"},
      {styled_with(s + "/align", "centre"), "caption 2\u2019s alignment is unknown"},
      {styled_with(s + "/align", "Center"), "caption 2\u2019s alignment is unknown"},
      {styled_with(s + "/align", 0), "caption 2\u2019s alignment is unknown"},
      {styled_with(s + "/font", nullptr), "caption 2\u2019s font is not text"},
      {styled_with(s + "/font", std::string(101, 'f')), "caption 2\u2019s font is too long"},
      {styled_with(s + "/font", "Sans\tSerif"), "caption 2\u2019s font holds a control character"},
      {styled_with(s + "/font", std::string("Sans\0", 5)),
       "caption 2\u2019s font holds a control character"},
      {styled_with(s + "/font", "Sans\x7f"), "caption 2\u2019s font holds a control character"},
      {styled_with(s + "/font", "Sans\xC2\x85"), "caption 2\u2019s font holds a control character"},
      {styled_with(s + "/font", "Sans\xC2\x9F"), "caption 2\u2019s font holds a control character"},
  };
  for (const auto& [text, reason] : cases) {
    auto read = read_project(text);
    ASSERT_FALSE(read) << text.substr(0, 400);
    // The reason is compared in full, so a case cannot pass by being refused for something else.
    EXPECT_EQ(read.error(), "The project file is damaged: " + reason + ".") << text.substr(0, 400);
  }
  // The bounds themselves are a style's, and U+00A0 is no control character.
  for (const std::string& text :
       {styled_with(s + "/size", 50), styled_with(s + "/barOpacity", 0),
        styled_with(s + "/outline", 0), styled_with(s + "/font", "Sans\xC2\xA0Serif"),
        styled_with(s + "/align", "left")}) {
    // Each of these lies one step inside a value refused above, such as 50 beside 49, or U+00A0
    // right after U+009F.
    auto read = read_project(text);
    EXPECT_TRUE(read) << read.error() << "\n" << text;
  }
}

TEST(ProjectFormat, SaysWhenANewerQuorvexWroteIt) {
  // Whatever the rest holds: a newer format may have any shape.
  for (const std::string& text :
       {with("/version", 3), styled_with("/version", 3), with("/version", std::uint64_t{1} << 62),
        std::string(R"({"format": "quorvex-project", "version": 7, "layers": []})")}) {
    // The version has to be judged before anything else in the file: the last text lacks the
    // captions and has an entry unknown here, yet neither may be reported. The message also leaves
    // out that the file is damaged, as the user can open it after an update.
    auto read = read_project(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "It was saved by a newer version of Quorvex. Update Quorvex to open it.");
  }
}

TEST(ProjectFormat, TakesThePagesContentByTheSameRules) {
  // The page sends neither a format nor a version, just captions, editor and media.
  const auto page = [](const char* text) { return project_from_page(Json::parse(text)); };
  // Media comes in two forms, told apart by their keys: a path becomes a string, a name with a
  // size becomes a DroppedMedia.
  auto picked = page(R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0},
                        "media": {"path": "/p/clip.webm"}})");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(std::get<std::string>(picked->media), "/p/clip.webm");
  auto dropped =
      page(R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0},
                         "media": {"name": "d.png", "size": 3}})");
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_EQ(std::get<DroppedMedia>(dropped->media).name, "d.png");
  // In order: no caption, a selection past the only caption, a path that is no picture or video, a
  // path with a size beside it, a dropped file without its size, no media entry at all, and a
  // style without its fields. Having no media must be said with null; leaving the entry out is an
  // error.
  for (
      const char* off : {
          R"({"captions": [], "editor": {"selectedIndex": 0}, "media": null})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 1}, "media": null})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"path": "/etc/passwd"}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"path": "/p/a.png", "size": 1}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}, "media": {"name": "d.png"}})",
          R"({"captions": [{"text": "a", "position": 5}], "editor": {"selectedIndex": 0}})",
          R"({"captions": [{"text": "a", "position": 5, "style": {}}], "editor": {"selectedIndex": 0}, "media": null})",
      })
    EXPECT_FALSE(page(off)) << off;
}

TEST(ProjectFormat, ThePagesContentKeepsItsStyles) {
  Json content = Json::parse(R"({"captions": [{"text": "a", "position": 5},
      {"text": "b", "position": 6, "start": 0}], "editor": {"selectedIndex": 1}, "media": null})");
  // Added after parsing, so that the style can come from the writer through style_of.
  content["captions"][1]["style"] = style_of(bold_look());
  auto page = project_from_page(content);
  ASSERT_TRUE(page) << page.error();
  // A caption without a style stays without one; the standard look is not filled in, which would
  // turn the saved file into version 2.
  EXPECT_FALSE(page->captions[0].style);
  ASSERT_TRUE(page->captions[1].style);
  EXPECT_EQ(*page->captions[1].style, bold_look());
  // Checked by the file's rules, and named so.
  content["captions"][1]["style"]["barOpacity"] = 101;
  // 101 is one over the limit; bold_look itself has the largest opacity allowed, 100.
  auto off = project_from_page(content);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(),
            "The project file is damaged: caption 2\u2019s bar opacity is out of range.");
}

}  // namespace
}  // namespace quorvex
