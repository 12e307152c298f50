/*
 * Checks which paths FileCommandScope and LocalMediaScope admit. A grant turns a path into
 * patterns, one as named and, where links make it differ, one in resolved form; is_allowed then
 * judges the place a path really leads to. The tests therefore build real files, folders and
 * links, grant some of them and ask about their neighbours. LocalMediaScope also starts with
 * configured patterns, a list to allow and a list to deny, and a denied path stays out even if an
 * allowed pattern takes it.
 */
#include "files/scopes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class ScopesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quorvex-scopes-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Canonical already, so that expectations can name it.
    root_ = fs::canonical(tmpl).string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parent folders and returns the full path. The content is a dummy, since the
  // scopes judge names and links.
  std::string make_file(const std::string& relative) {
    fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }

  std::string root_;
};

// Repeated slashes, inner "." parts and a closing slash go, but ".." stays: if "a" is a link,
// "/a/../b" need not be "/b", so removing it as text could name another file.
TEST(NormalizePath, RebuildsFromComponents) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a//b/./c/", "/a/b/c"},     {"/", "/"},       {"//", "/"},
      {"/a/../b", "/a/../b"},       {"a/./b", "a/b"}, {"./", "."},
      {"/a/.hidden", "/a/.hidden"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
}

TEST_F(ScopesTest, PickedFileIsEscapedAndNormalized) {
  // The characters ? [ ] * are legal in a Linux file name and also have a meaning in patterns.
  const std::string path = make_file("what?[1]*.png");
  FileCommandScope scope;
  scope.allow_file(root_ + "//what?[1]*.png");
  EXPECT_TRUE(scope.is_allowed(path));
  // The metacharacters were escaped: other names that a wildcard would take stay out.
  make_file("whatX[1]*.png");
  // These two names catch different slips: "whatX[1]*.png" would match if just the question mark
  // stayed a wildcard, and "what?1abc.png" if the brackets and the star did.
  make_file("what?1abc.png");
  EXPECT_FALSE(scope.is_allowed(root_ + "/whatX[1]*.png"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/what?1abc.png"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/other.png"));  // no dialog returned it
}

TEST_F(ScopesTest, SavedFileThatDoesNotExistYet) {
  FileCommandScope scope;
  // A save dialog can return a name with no file behind it, so granting must not depend on the
  // file being there.
  scope.allow_file(root_ + "/new.png");
  EXPECT_TRUE(scope.is_allowed(root_ + "/new.png"));
  make_file("new.png");
  EXPECT_TRUE(scope.is_allowed(root_ + "/new.png"));
  // The whole name has to match; an admitted path is not a prefix that opens longer ones.
  EXPECT_FALSE(scope.is_allowed(root_ + "/new.png2"));
}

TEST_F(ScopesTest, CanonicalSecondPatternThroughSymlinkedFolder) {
  const std::string real_file = make_file("real/pic.png");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  FileCommandScope scope;
  scope.allow_file(root_ + "/link/pic.png");
  const auto patterns = scope.patterns();
  // The name goes through a linked folder, so the grant yields two patterns: the path as picked
  // and the path with the link resolved.
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0], root_ + "/link/pic.png");
  EXPECT_EQ(patterns[1], real_file);
  // The checked path is judged in its canonical form, which only the second pattern admits.
  EXPECT_TRUE(scope.is_allowed(root_ + "/link/pic.png"));
  EXPECT_TRUE(scope.is_allowed(real_file));
  // A file not yet written below a symlinked folder: the existing leading part resolves.
  scope.allow_file(root_ + "/link/later.png");
  // later.png cannot be resolved itself, but "link" can, so the grant reaches the file under real,
  // where it will be created.
  EXPECT_TRUE(scope.is_allowed(root_ + "/real/later.png"));
}

TEST_F(ScopesTest, SymlinkIsJudgedByItsTarget) {
  const std::string secret = make_file("outside/secret.txt");
  fs::create_directories(root_ + "/picked");
  fs::create_symlink("../outside/secret.txt", root_ + "/picked/innocent.txt");
  FileCommandScope scope;
  scope.allow_directory(root_ + "/picked", false);
  // The link sits inside the picked folder but points out of it.
  EXPECT_FALSE(scope.is_allowed(root_ + "/picked/innocent.txt"));
  // With the target itself granted, the same link becomes usable: its end decides, not the folder
  // that it sits in.
  scope.allow_file(secret);
  EXPECT_TRUE(scope.is_allowed(root_ + "/picked/innocent.txt"));
  // A dangling link is judged by the target as written.
  fs::create_symlink(root_ + "/picked/gone.txt", root_ + "/dangling");
  // gone.txt does not exist but would be a direct entry of the picked folder, so the link is
  // admitted although it lies outside that folder.
  EXPECT_TRUE(scope.is_allowed(root_ + "/dangling"));
}

TEST_F(ScopesTest, AChainOfLinksIsJudgedWhereItEnds) {
  fs::create_directories(root_ + "/picked");
  fs::create_directories(root_ + "/outside");
  fs::create_symlink("chain2", root_ + "/picked/chain1");
  fs::create_symlink("../outside/new.txt", root_ + "/picked/chain2");
  fs::create_symlink(root_ + "/outside", root_ + "/picked/folder");
  FileCommandScope scope;
  scope.allow_directory(root_ + "/picked", true);
  // chain1 leads to chain2, and chain2 to ../outside/new.txt, counted from the picked folder. The
  // last target is missing, and still the path is followed to that end.
  EXPECT_EQ(path_to_judge(root_ + "/picked/chain1"), root_ + "/outside/new.txt");
  EXPECT_FALSE(scope.is_allowed(root_ + "/picked/chain1"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/picked/folder/x.txt"));
  // Has the same last name as the chain's end but lies in the picked folder, so a file that does
  // not exist yet is no reason to refuse.
  EXPECT_TRUE(scope.is_allowed(root_ + "/picked/new.txt"));
  // A dangling link that a dialog returned admits the end it has when picked.
  fs::create_symlink(root_ + "/outside/later.png", root_ + "/saved.png");
  scope.allow_file(root_ + "/saved.png");
  EXPECT_TRUE(scope.is_allowed(root_ + "/saved.png"));
  EXPECT_TRUE(scope.is_allowed(root_ + "/outside/later.png"));
  // The grant covers the one file at the link's end, not the folder around it.
  EXPECT_FALSE(scope.is_allowed(root_ + "/outside/new.txt"));
}

TEST_F(ScopesTest, DirectEntriesVersusWholeSubtree) {
  make_file("direct/a.png");
  make_file("direct/sub/b.png");
  make_file("deep/a.png");
  make_file("deep/sub/b.png");
  make_file("deep/.git/config");
  FileCommandScope scope;
  // A grant that is not recursive covers the folder and one level below: "/direct/sub" is an entry
  // and passes, while "/direct/sub/b.png" lies a level deeper and does not.
  scope.allow_directory(root_ + "/direct", false);
  scope.allow_directory(root_ + "/deep", true);
  const std::pair<std::string, bool> cases[] = {
      {"/direct", true},
      {"/direct/a.png", true},
      {"/direct/sub", true},
      {"/direct/sub/b.png", false},
      {"/deep", true},
      {"/deep/a.png", true},
      {"/deep/sub/b.png", true},
      {"/deep/.git/config", false},  // "**" does not reach hidden folders
      {"/deepx/a.png", false},
  };
  for (const auto& [relative, allowed] : cases)
    EXPECT_EQ(scope.is_allowed(root_ + relative), allowed) << relative;
}

TEST_F(ScopesTest, MediaScopeConfiguredPatternsSkipHiddenFolders) {
  make_file("home/Pictures/Beach.JPG");
  make_file("home/.cache/thumb.png");
  // The first list allows and the second denies. "**" passes through Pictures but not through the
  // hidden .cache.
  LocalMediaScope scope({root_ + "/home/**"}, {});
  EXPECT_TRUE(scope.is_allowed(root_ + "/home/Pictures/Beach.JPG"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/home/.cache/thumb.png"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/elsewhere.png"));
  // Once picked, a file in a hidden folder is served.
  scope.allow_file(root_ + "/home/.cache/thumb.png");
  EXPECT_TRUE(scope.is_allowed(root_ + "/home/.cache/thumb.png"));
}

// Linux names are case-sensitive: a name that differs from an admitted one only in the case
// of its letters is another file, and both scopes keep it out. Every file below exists.
TEST_F(ScopesTest, BothScopesMatchLetterCaseExactly) {
  // The variants exist side by side, so a refusal cannot be due to a missing file. This needs a
  // file system that tells upper and lower case apart.
  for (const char* name :
       {"photo.png", "PHOTO.PNG", "Photo.png", "Pics/p.txt", "PICS/p.txt", "pics/p.txt",
        "home/a.png", "HOME/a.png", "Deep/x/y.png", "deep/x/y.png", "DEEP/x/y.png"})
    make_file(name);
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"/photo.png", true},    {"/PHOTO.PNG", false},    {"/Photo.png", false},
      {"/Pics/p.txt", true},   {"/PICS/p.txt", false},   {"/pics/p.txt", false},
      {"/Deep/x/y.png", true}, {"/deep/x/y.png", false}, {"/DEEP/x/y.png", false},
  };
  // Both scopes get the same grants, a file, a flat folder and a recursive one, so a single table
  // of expected answers serves for both.
  FileCommandScope files;
  LocalMediaScope media({root_ + "/home/**"}, {});
  files.allow_file(root_ + "/photo.png");
  media.allow_file(root_ + "/photo.png");
  files.allow_directory(root_ + "/Pics", false);
  media.allow_directory(root_ + "/Pics", false);
  files.allow_directory(root_ + "/Deep", true);
  media.allow_directory(root_ + "/Deep", true);
  for (const Case& c : cases) {
    EXPECT_EQ(files.is_allowed(root_ + c.path), c.allowed) << "file scope: " << c.path;
    EXPECT_EQ(media.is_allowed(root_ + c.path), c.allowed) << "media scope: " << c.path;
  }
  // The configured patterns too.
  EXPECT_TRUE(media.is_allowed(root_ + "/home/a.png"));
  EXPECT_FALSE(media.is_allowed(root_ + "/HOME/a.png"));
}

TEST_F(ScopesTest, MediaScopeDenyWinsAndConfiguredPatternGetsCanonicalForm) {
  make_file("real/home/a.png");
  make_file("real/home/private/b.png");
  fs::create_directory_symlink(root_ + "/real", root_ + "/alias");
  LocalMediaScope scope({root_ + "/alias/home/**"}, {root_ + "/alias/home/private/**"});
  const auto patterns = scope.allowed_patterns();
  // One configured pattern gives two: as written, and with its fixed leading part resolved, here
  // alias to real.
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[1], root_ + "/real/home/**");
  EXPECT_TRUE(scope.is_allowed(root_ + "/alias/home/a.png"));
  // This path resolves to real/home/private/b.png, which the resolved allow pattern takes. The
  // deny pattern therefore needs a resolved form of its own, or the file would be served.
  EXPECT_FALSE(scope.is_allowed(root_ + "/alias/home/private/b.png"));
  EXPECT_FALSE(scope.is_allowed(root_ + "/real/home/private/b.png"));
}

TEST_F(ScopesTest, MediaScopeDirectoryIsAlwaysWhole) {
  make_file("pick/sub/deep.png");
  // With both lists empty nothing is admitted until something is picked.
  LocalMediaScope scope({}, {});
  EXPECT_FALSE(scope.is_allowed(root_ + "/pick/sub/deep.png"));
  scope.allow_directory(root_ + "/pick", true);
  EXPECT_TRUE(scope.is_allowed(root_ + "/pick/sub/deep.png"));
  EXPECT_TRUE(scope.is_allowed(root_ + "/pick"));
}

TEST(DirectoryPatterns, RootFolder) {
  EXPECT_EQ(directory_patterns("/", false), (std::vector<std::string>{"/", "/*"}));
  EXPECT_EQ(directory_patterns("/", true), (std::vector<std::string>{"/", "/**"}));
}

}  // namespace
}  // namespace quorvex
