// The "subtitles" command: which files it reads, how much, and what it answers.
#include <sys/stat.h>

#include "child_process.h"
#include "commands_fixture.h"

namespace quorvex::testing_support {
namespace {

// Builds on the shared command fixture: a test writes files under root_, grants some of them
// through file_scope_, and then sends the command by path.
class SubtitleCommandsTest : public CommandsTest {
 protected:
  CommandReply read(const std::string& path) {
    return send("plugin:subtitles|read", {{"path", path}});
  }
};

TEST_F(SubtitleCommandsTest, ReadsAnSrtOrVttTheDialogReturnedAsItsBytes) {
  const std::string srt = write("talk.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nhi\r\n");
  // The upper-case extension must be accepted, and the byte order mark must come back too, since
  // the reply carries the raw bytes, not decoded text.
  const std::string vtt = write("talk.VTT", std::string("\xEF\xBB\xBFWEBVTT\n", 9));
  const std::string empty = write("empty.srt", "");
  // Stands in for the dialog: without this grant each read would end in "forbidden path", as
  // other.srt does in the next test.
  for (const std::string& path : {srt, vtt, empty}) file_scope_.allow_file(path);
  for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>>{
           {srt, "1\r\n00:00:01,000 --> 00:00:02,000\r\nhi\r\n"},
           {vtt, std::string("\xEF\xBB\xBFWEBVTT\n", 9)},
           {empty, ""}}) {
    CommandReply reply = read(path);
    ASSERT_TRUE(reply.ok) << path << ": " << error_of(reply);
    // An empty file must still carry bytes, of length zero; the assertion also guards the
    // dereference below.
    ASSERT_TRUE(reply.bytes) << path;
    EXPECT_EQ(std::string(reply.bytes->begin(), reply.bytes->end()), content) << path;
  }
}

TEST_F(SubtitleCommandsTest, RefusesOtherFilesAndLargeOnes) {
  const std::string other = write("other.srt", "x");     // never returned by a dialog
  const std::string video = write("clip.mp4", "video");  // returned, but no subtitles
  const std::string limit = write("limit.srt", std::string(5 << 20, 'a'));
  // One byte over the limit of 5 << 20 = 5242880. The message says 5.1 MB, so the size is rounded
  // up: 5.0 MB would contradict "larger than the 5 MB". Exactly 7 << 20 stays 7.0.
  const std::string over = write("over.srt", std::string((5 << 20) + 1, 'a'));
  const std::string big = write("big.vtt", std::string(7 << 20, 'a'));
  const std::string folder = root_ + "/folder.srt";
  std::filesystem::create_directories(folder);
  // other.srt is left out on purpose. The missing file is not granted either, so its answer is the
  // same "forbidden path" and does not tell that it is absent.
  for (const std::string& path : {video, limit, over, big, folder}) file_scope_.allow_file(path);
  struct Case {
    std::string path, error;
  };
  for (const Case& c : std::vector<Case>{
           {other, "forbidden path: " + other},
           {video, "forbidden path: " + video},
           {limit, ""},
           {over,
            "The subtitle file over.srt is 5.1 MB: larger than the 5 MB a subtitle file may be."},
           {big,
            "The subtitle file big.vtt is 7.0 MB: larger than the 5 MB a subtitle file may be."},
           {folder, "The subtitle file " + folder + " cannot be read: it is not a regular file."},
           {root_ + "/missing.srt", "forbidden path: " + root_ + "/missing.srt"},
       }) {
    CommandReply reply = read(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << c.path << ": " << error_of(reply);
      EXPECT_EQ(reply.bytes ? reply.bytes->size() : 0u, std::size_t{5} << 20);
    } else {
      EXPECT_EQ(error_of(reply), c.error) << c.path;
    }
  }
}

// A FIFO named like a subtitle file is refused at once: an open that waited for a writer would
// hold a worker for good.
TEST_F(SubtitleCommandsTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string pipe = root_ + "/pipe.srt";
  // Mode 0600 lets the owner open it, so the refusal comes from the file's type, not its
  // permissions.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  file_scope_.allow_file(pipe);
  const auto error = run_in_child([&] { return error_of(read(pipe)); });
  ASSERT_TRUE(error) << "the read waited for a writer";
  EXPECT_EQ(*error, "The subtitle file " + pipe + " cannot be read: it is not a regular file.");
}

}  // namespace
}  // namespace quorvex::testing_support
