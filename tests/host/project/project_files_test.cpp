/*
 * Tests projects on disk with real files: what opening one allows to be read, how saving fills in
 * the media, and what comes back from a saved or a recovery file. A path first goes through
 * resolve_path, and read_project_file takes the resolved result rather than the text. Opening then
 * passes the project to admit_project_media, which adds its media to a FileCommandScope that the
 * tests question afterwards. Saving goes the other way, from the page's content through
 * complete_project to write_project.
 */
#include "project/project_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "video/video_sources.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class ProjectFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time apart. The directory is removed first
    // because a run that crashed may have left one under the same pid.
    dir_ = fs::temp_directory_path() / ("quorvex-projects-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string make(const std::string& name, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is used.
    std::ofstream(dir_ / name) << content;
    return (dir_ / name).string();
  }
  // The media entry as saving is expected to record it. The time is in whole milliseconds with the
  // rest cut off: 5 s and 123456789 ns give 5123.
  ProjectMedia saved(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {path, std::string(media_kind_of(path)), static_cast<std::uint64_t>(st.st_size),
            st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000};
  }
  // A path that does not resolve counts as not readable, and the scope is not asked about it.
  bool readable(const FileCommandScope& scope, const std::string& path) {
    const Resolution r = resolve_path(path);
    return r.path && scope.admits_given(path, *r.path);
  }
  fs::path dir_;
};

TEST_F(ProjectFilesTest, AdmitsAnOpenedProjectsMediaForReadingOnlyAndSaysHowItWasFound) {
  const std::string photo = make("photo.jpg", "jpeg bytes");
  const std::string edited = make("edited.png", "png");
  struct Case {
    ProjectMedia media;
    MediaFound found;
    bool admitted;
  };
  ProjectMedia changed = saved(edited);
  // One byte off the size on disk is enough to count as changed. Such a file is still admitted;
  // only a missing one is not.
  changed.size += 1;
  const Case cases[] = {
      {saved(photo), MediaFound::found, true},
      {changed, MediaFound::changed, true},
      {{(dir_ / "moved.jpg").string(), "image", 1, 1}, MediaFound::missing, false},
  };
  for (const Case& c : cases) {
    // New for each case, so that what one project was granted cannot make the next case pass.
    FileCommandScope files;
    LocalMediaScope media({}, {});
    const OpenedProject opened =
        admit_project_media(Project{c.media, {{"a", 50}}, 0}, files, media);
    EXPECT_EQ(opened.media, c.found) << c.media.path;
    EXPECT_EQ(readable(files, c.media.path), c.admitted) << c.media.path;
    // Never writable, and nothing beside it.
    EXPECT_FALSE(files.is_allowed(c.media.path));
    EXPECT_FALSE(readable(files, (dir_ / "other.jpg").string()));
  }
}

TEST_F(ProjectFilesTest, SavesOnlyMediaThePageMayRead) {
  const std::string photo = make("photo.jpg", "jpeg bytes");
  VideoSources dropped;
  PageProject page{{{"a", 50}}, 0, std::string(photo)};
  // Takes the place of the page's read permission. Its wording is compared below, which shows that
  // complete_project hands the refusal on unaltered.
  const MediaReadCheck refuse = [](const std::string& path) -> Result<ResolvedPath> {
    return fail("forbidden path: " + path);
  };
  const MediaReadCheck allow = [](const std::string& path) -> Result<ResolvedPath> {
    Resolution r = resolve_path(path);
    if (!r.path) return fail("gone");
    return std::move(*r.path);
  };
  auto refused = complete_project(page, dropped, refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "forbidden path: " + photo);
  auto completed = complete_project(page, dropped, allow);
  ASSERT_TRUE(completed) << completed.error();
  // The page gave a path alone; kind, size and time were filled in from the file.
  EXPECT_EQ(completed->media, saved(photo));
  // A dropped file is found among this run's drops only.
  page.media = DroppedMedia{"photo.jpg", 10};
  // Fails although allow would let the file be read: a name and a size lead nowhere until the drop
  // is remembered. Afterwards both match, "jpeg bytes" being 10 bytes long.
  EXPECT_FALSE(complete_project(page, dropped, allow));
  dropped.remember_drop({photo});
  auto from_drop = complete_project(page, dropped, allow);
  ASSERT_TRUE(from_drop) << from_drop.error();
  EXPECT_EQ(from_drop->media->path, photo);
}

TEST_F(ProjectFilesTest, ReadsABoundedRegularFile) {
  const std::string good =
      make("good.quorvex", write_project(Project{std::nullopt, {{"a", 50}}, 0}));
  const std::string large = make("large.quorvex", std::string(kMaxProjectBytes + 10, ' '));
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang. The case shows
  // that reading comes back with an error instead.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.quorvex").c_str(), 0600), 0);
  // Dereferences the path unchecked, which holds because the three files exist.
  const auto read = [](const std::string& path) {
    Resolution r = resolve_path(path);
    return read_project_file(*r.path);
  };
  EXPECT_TRUE(read(good));
  EXPECT_EQ(read(large).error(), "The project file is damaged: it is too large.");
  EXPECT_EQ(read((dir_ / "fifo.quorvex").string()).error(), "It is not a regular file.");
}

// What the page hands over comes back to it as it was, styles and all: through a saved file
// (save, then open) and through the recovery file (autosave, then restore after a crash), which
// both go through the same writer and reader.
TEST_F(ProjectFilesTest, StylesSurviveSaveAndOpenAndAutosaveAndRecovery) {
  const nlohmann::ordered_json captions = nlohmann::ordered_json::parse(R"([
      {"text": "plain", "position": 50},
      {"text": "styled", "position": 20, "start": 0, "end": 1500,
       "style": {"size": 140, "textColour": "#ffd60a", "barColour": "#000000", "barOpacity": 0,
                 "outline": 12, "outlineColour": "#101010", "shadow": true, "bold": true,
                 "align": "left", "font": "DejaVu Sans"}}])");
  const nlohmann::ordered_json content = {
      {"captions", captions}, {"editor", {{"selectedIndex", 1}}}, {"media", nullptr}};
  auto page = project_from_page(content);
  ASSERT_TRUE(page) << page.error();
  // There is no media, so no path needs checking and an empty check will do.
  auto project = complete_project(*page, VideoSources{}, {});
  ASSERT_TRUE(project) << project.error();
  const std::string text = write_project(*project);
  // One styled caption is enough to raise the version of the whole file.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).at("version"), kStyledProjectVersion);

  const std::string saved_file = make("styled.quorvex", text);
  RecoveryStore recovery((dir_ / "state").string());
  ASSERT_TRUE(recovery.write(text));
  std::string recovery_file;
  // The store picks the file's name itself, so it is found by its extension.
  for (const auto& entry : fs::directory_iterator(dir_ / "state"))
    if (entry.path().extension() == ".quorvex") recovery_file = entry.path().string();
  ASSERT_FALSE(recovery_file.empty());

  for (const std::string& path : {saved_file, recovery_file}) {
    Resolution r = resolve_path(path);
    ASSERT_TRUE(r.path) << path;
    auto read = read_project_file(*r.path);
    ASSERT_TRUE(read) << path << ": " << read.error();
    EXPECT_EQ(*read, *project) << path;
    FileCommandScope files;
    LocalMediaScope media({}, {});
    // Moves the project out of read, so this has to come after the comparison above.
    const auto answer = opened_project_json(admit_project_media(std::move(*read), files, media));
    EXPECT_EQ(answer.at("project").at("captions"), captions) << path;
  }
  recovery.finish();
}

}  // namespace
}  // namespace quorvex
