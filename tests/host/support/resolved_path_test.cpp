/*
 * Exercises path resolution against a real folder tree in which "pick" stands for the permitted
 * folder and "outside" for everything else. Resolving follows links and yields either an error
 * number or a path object holding the canonical location, reported by judged(), and a status that
 * is set only if the end exists. The later tests change names between resolving and opening, to
 * show that open() acts on what was judged rather than on what the names lead to now.
 */
#include "support/resolved_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class ResolvedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvex-resolve-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Made canonical because judged() is compared with strings built from root_; a link in the way
    // to the temporary folder would otherwise break each comparison.
    root_ = fs::canonical(tmpl).string();
    fs::create_directories(root_ + "/pick/sub");
    fs::create_directories(root_ + "/outside/deeper");
    std::ofstream(root_ + "/pick/file.txt") << "inside";
    std::ofstream(root_ + "/outside/secret.txt") << "secret";
  }
  // remove_all deletes symbolic links themselves and does not descend through them.
  void TearDown() override { fs::remove_all(root_); }

  // The target is stored as written, so a relative one is read from the folder holding the link,
  // while `relative` is placed below the test folder.
  void link(const std::string& target, const std::string& relative) {
    fs::create_symlink(target, root_ + "/" + relative);
  }

  std::string root_;
};

struct ResolveCase {
  const char* name;
  const char* path;    // below the test folder
  const char* judged;  // below the test folder; nullptr: resolution fails
  bool exists;
};

// Traced: chain1 leads to chain2, whose "../outside/new.txt" counts from pick and gives
// /outside/new.txt. That file is missing but its folder exists, so resolution succeeds with an
// empty status. A missing folder on the way is an error instead.
TEST_F(ResolvedPathTest, FollowsEveryLinkOfAChainToItsCanonicalEnd) {
  link("chain2", "pick/chain1");
  link("../outside/new.txt", "pick/chain2");  // dangling: the end does not exist yet
  link(root_ + "/outside", "pick/sublink");   // a folder link inside a picked folder
  link("sub/../file.txt", "pick/climbing");
  link("loop2", "pick/loop1");
  link("loop1", "pick/loop2");
  link("..", "pick/up");
  const ResolveCase cases[] = {
      {"a plain file", "/pick/file.txt", "/pick/file.txt", true},
      {"repeated separators and dots", "//pick/./sub/..//file.txt", "/pick/file.txt", true},
      {"a file that does not exist yet", "/pick/new.txt", "/pick/new.txt", false},
      {"a dangling chain ends where its last link points", "/pick/chain1", "/outside/new.txt",
       false},
      {"a new file below a folder link", "/pick/sublink/x.txt", "/outside/x.txt", false},
      {"an existing file below a folder link", "/pick/sublink/secret.txt", "/outside/secret.txt",
       true},
      {"a link whose target climbs", "/pick/climbing", "/pick/file.txt", true},
      {"a link to the parent folder", "/pick/up", "", true},
      {"a path ending in ..", "/pick/sub/..", "/pick", true},
      {"a loop of links", "/pick/loop1", nullptr, false},
      {"a missing folder on the way", "/pick/none/x.txt", nullptr, false},
      {"a file used as a folder", "/pick/file.txt/x", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution r = resolve_path(root_ + c.path);
    if (!c.judged) {
      EXPECT_FALSE(r.path);
      EXPECT_NE(r.error, 0);
      continue;
    }
    ASSERT_TRUE(r.path) << r.error;
    EXPECT_EQ(r.path->judged(), root_ + c.judged);
    EXPECT_EQ(r.path->status.has_value(), c.exists);
  }
  // The reason matters as well as the failure: a link loop is told apart from a missing folder,
  // and an empty path counts as missing.
  EXPECT_EQ(resolve_path(root_ + "/pick/loop1").error, ELOOP);
  EXPECT_EQ(resolve_path(root_ + "/pick/none/x.txt").error, ENOENT);
  EXPECT_EQ(resolve_path("").error, ENOENT);
  Resolution top = resolve_path("/");
  ASSERT_TRUE(top.path);
  EXPECT_EQ(top.path->judged(), "/");
}

TEST_F(ResolvedPathTest, RelativePathsStartAtTheWorkingFolder) {
  // The working folder belongs to the whole process, so it is put back before any assertion can
  // leave the test early.
  const fs::path previous = fs::current_path();
  fs::current_path(root_ + "/pick");
  Resolution file = resolve_path("file.txt");
  Resolution dot = resolve_path(".");
  fs::current_path(previous);
  ASSERT_TRUE(file.path);
  EXPECT_EQ(file.path->judged(), root_ + "/pick/file.txt");
  ASSERT_TRUE(dot.path);
  EXPECT_EQ(dot.path->judged(), root_ + "/pick");
}

TEST_F(ResolvedPathTest, OpensWhatWasResolvedEvenAfterTheNamesChange) {
  link("file.txt", "pick/link");
  Resolution r = resolve_path(root_ + "/pick/link");
  ASSERT_TRUE(r.path);
  // The link now points out of the folder: the resolved end is still the file inside.
  fs::remove(root_ + "/pick/link");
  link(root_ + "/outside/secret.txt", "pick/link");
  // open() hands back a raw descriptor, or -1 with errno set; UniqueFd takes ownership of it.
  UniqueFd fd(r.path->open(O_RDONLY));
  ASSERT_TRUE(fd);
  char buffer[16] = {};
  // Both "inside" and "secret" are six bytes long, so only the text comparison below tells which
  // file was opened.
  EXPECT_EQ(::read(fd.get(), buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "inside");

  // The folder itself is swapped for a link out: the held folder is still the one judged.
  Resolution inner = resolve_path(root_ + "/pick/sub/new.txt");
  ASSERT_TRUE(inner.path);
  fs::rename(root_ + "/pick/sub", root_ + "/pick/sub.old");
  link(root_ + "/outside", "pick/sub");
  // The file is created in the folder held since resolution, so it appears under that folder's new
  // name, sub.old, and not behind the link now called sub.
  UniqueFd created(inner.path->open(O_WRONLY | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(created);
  EXPECT_TRUE(fs::exists(root_ + "/pick/sub.old/new.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/outside/new.txt"));

  // The end itself turned into a link: refused, not followed.
  Resolution end = resolve_path(root_ + "/pick/file.txt");
  ASSERT_TRUE(end.path);
  fs::remove(root_ + "/pick/file.txt");
  link(root_ + "/outside/secret.txt", "pick/file.txt");
  EXPECT_EQ(end.path->open(O_RDONLY), -1);
  EXPECT_EQ(errno, ELOOP);
  // O_CREAT must not weaken the refusal: the link is neither followed nor replaced.
  EXPECT_EQ(end.path->open(O_WRONLY | O_CREAT, 0600), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST_F(ResolvedPathTest, FoldersHeldWithoutProcAreWalkedWithoutFollowingLinks) {
  int error = 0;
  // The two helpers are inverse steps: one opens a canonical path as a folder descriptor, the
  // other turns a descriptor back into its path.
  UniqueFd held = detail::open_canonical_folder(root_ + "/pick/sub", error);
  ASSERT_TRUE(held) << error;
  auto path = detail::descriptor_path(held.get(), error);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, root_ + "/pick/sub");

  link(root_ + "/outside", "pick/out");
  // "deeper" really exists behind the link, so the failure comes from the link in the middle of
  // the path, which is reported as ENOTDIR.
  EXPECT_FALSE(detail::open_canonical_folder(root_ + "/pick/out/deeper", error));
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_FALSE(detail::open_canonical_folder("relative/path", error));

  // A folder removed since it was opened no longer has a path.
  UniqueFd doomed = detail::open_canonical_folder(root_ + "/outside/deeper", error);
  ASSERT_TRUE(doomed);
  fs::remove(root_ + "/outside/deeper");
  EXPECT_FALSE(detail::descriptor_path(doomed.get(), error));
}

}  // namespace
}  // namespace quorvex
