// The video export's encoder as the host runs it, in the decoder helper: a crash or a cancel
// of the helper ends the export as a failure or a cancel, and the helper's own reason for a
// refusal reaches the user as it was.
#include "process/decoder_jobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace quorvex {
namespace {

// A caption layer of width × height with no bars, as the page hands it over.
Bytes empty_layer(std::uint32_t width, std::uint32_t height) {
  Bytes head(16, 0);
  for (int i = 0; i < 4; ++i) {
    head[i] = static_cast<std::uint8_t>(width >> (8 * i));
    head[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  return head;
}

// Whether this process is among the ancestors of `pid` (other tests' helpers may be running).
bool descends_from_us(pid_t pid) {
  while (pid > 1) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    pid_t parent = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
    if (parent == ::getpid()) return true;
    pid = parent;
  }
  return false;
}

// This test's confined helper, waited for.
pid_t confined_helper() {
  for (int tries = 0; tries < 3000; ++tries) {
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = ::readdir(proc)) {
      const std::string base = std::string("/proc/") + entry->d_name;
      std::ifstream comm(base + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name != "quorvex-decoder") continue;
      std::ifstream status(base + "/status");
      std::string line;
      bool confined = false;
      while (std::getline(status, line)) confined |= line == "Seccomp:\t2";
      const pid_t pid = std::atoi(entry->d_name);
      if (confined && descends_from_us(pid)) {
        ::closedir(proc);
        return pid;
      }
    }
    ::closedir(proc);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

struct Export {
  std::shared_ptr<VideoExportRun> run;
  std::future<ExportResult> result;
};

class DecoderVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quorvex-video-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    folder_ = folder;
  }
  void TearDown() override {
    ::unsetenv("QUORVEX_DECODER_HOLD");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  Export start(Bytes layer) {
    const std::string clip = std::string(QUORVEX_TEST_FIXTURES) + "/clip.mp4";
    auto output = OutputFile::create(folder_ + "/out.mp4");
    EXPECT_TRUE(output);
    output_ = std::make_unique<OutputFile>(std::move(*output));
    auto promise = std::make_shared<std::promise<ExportResult>>();
    Export e;
    e.result = promise->get_future();
    VideoExportJob job{std::make_shared<OpenFile>(::open(clip.c_str(), O_RDONLY | O_CLOEXEC)),
                       std::move(layer), output_->file(), output_->scratch_path(), "clip.mp4"};
    e.run = encoder_->start(std::move(job),
                            [promise](const ExportResult& r) { promise->set_value(r); });
    return e;
  }

  std::string folder_;
  std::unique_ptr<OutputFile> output_;
  std::unique_ptr<VideoEncoder> encoder_ = make_decoder_video_encoder();
};

TEST_F(DecoderVideoTest, TheHelpersOwnReasonReachesTheUser) {
  Export e = start(empty_layer(640, 480));
  const ExportResult result = e.result.get();
  EXPECT_EQ(result.end, ExportEnd::Failed);
  EXPECT_EQ(result.message, "The caption layer is 640 × 480 pixels, not the video's 320 × 240.");
}

TEST_F(DecoderVideoTest, ACrashIsAFileThatCouldNotBeRead) {
  ::setenv("QUORVEX_DECODER_HOLD", "video", 1);
  Export e = start(empty_layer(640, 480));
  const pid_t helper = confined_helper();
  ASSERT_GT(helper, 0);
  ::kill(helper, SIGSEGV);
  const ExportResult result = e.result.get();
  EXPECT_EQ(result.end, ExportEnd::Failed);
  EXPECT_EQ(result.message,
            "Could not read \u201cclip.mp4\u201d: the file is damaged or not supported.");
}

TEST_F(DecoderVideoTest, ACancelEndsTheHelper) {
  ::setenv("QUORVEX_DECODER_HOLD", "video", 1);
  Export e = start(empty_layer(640, 480));
  ASSERT_GT(confined_helper(), 0);
  e.run->cancel();
  EXPECT_EQ(e.result.get().end, ExportEnd::Cancelled);
}

}  // namespace
}  // namespace quorvex
