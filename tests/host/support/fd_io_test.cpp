#include "support/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvex {
namespace {

// A file of ten known bytes, removed at the end.
class TenBytes {
 public:
  TenBytes() {
    char name[] = "/tmp/quorvex-fd-io-XXXXXX";
    fd_ = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(write_all(fd_, "0123456789", 10), 0);
  }
  ~TenBytes() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

TEST(ReadFully, FillsFromTheOffsetUntilFullOrTheEnd) {
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::size_t size;
    std::string expected;  // also its length: what was read
  } cases[] = {
      {"the whole file", 0, 10, "0123456789"},
      {"from the middle", 4, 3, "456"},
      {"the file ends early", 6, 10, "6789"},
      {"at the end", 10, 5, ""},
      {"past the end", 50, 5, ""},
      {"zero length", 3, 0, ""},
  };
  TenBytes file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(c.size, '\0');
    const ReadCount got = read_fully(file.fd(), buffer.data(), c.size, c.offset);
    EXPECT_EQ(got.error, 0);
    ASSERT_EQ(got.bytes, c.expected.size());
    EXPECT_EQ(buffer.substr(0, got.bytes), c.expected);
    // A read at an offset leaves the descriptor's position alone.
    EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), 10);
  }
}

TEST(ReadFully, FromThePositionMovesIt) {
  TenBytes file;
  ASSERT_EQ(::lseek(file.fd(), 2, SEEK_SET), 2);
  char buffer[4];
  ReadCount got = read_fully(file.fd(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got.bytes), "2345");
  got = read_fully(file.fd(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got.bytes), "6789");
  got = read_fully(file.fd(), buffer, sizeof buffer);
  EXPECT_EQ(got.bytes, 0u);
  EXPECT_EQ(got.error, 0);
}

// The whole file to a bound, whatever its size was said to be: the expected size only sizes the
// first buffer, so a file that grew or shrank since its status was taken is read as it is.
TEST(ReadToEnd, ReadsWhatIsThereUpToTheBoundAndOneByte) {
  struct Case {
    const char* name;
    std::size_t expected, limit;
    std::string got;
  } cases[] = {
      {"as expected", 10, 20, "0123456789"},
      {"grown since", 4, 20, "0123456789"},
      {"shrunk since", 30, 20, "0123456789"},
      {"said to be empty", 0, 20, "0123456789"},
      {"exactly the bound", 10, 10, "0123456789"},
      {"one past the bound, though said small", 2, 6, "0123456"},
      {"past the bound, said large", 10, 6, "0123456"},
  };
  TenBytes file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::lseek(file.fd(), 0, SEEK_SET), 0);
    const WholeRead read = read_to_end(file.fd(), c.expected, c.limit);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, c.got);
  }
}

TEST(ReadFully, ReportsTheErrorOfTheReadThatFailed) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int folder = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* name;
    int fd;
    int error;
  } cases[] = {
      {"no descriptor", -1, EBADF},
      {"a folder", folder, EISDIR},
      {"a pipe has no offsets", pipe_ends[0], ESPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[4];
    const ReadCount got = read_fully(c.fd, buffer, sizeof buffer, 0);
    EXPECT_EQ(got.bytes, 0u);
    EXPECT_EQ(got.error, c.error);
  }
  // Nothing to read asks nothing of the descriptor: an empty pipe does not hold it.
  char unused;
  EXPECT_EQ(read_fully(pipe_ends[0], &unused, 0).bytes, 0u);
  ::close(folder);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// Signals for a thread blocked in a read or write, with a handler installed without
// SA_RESTART: the system call then ends with EINTR instead of going on by itself.
class Interrupted : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = [](int) { handled.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    handled = 0;
    ASSERT_EQ(::pipe(pipe_), 0);
  }
  void TearDown() override {
    ::sigaction(SIGUSR1, &previous_, nullptr);
    ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
  }
  // Interrupts `thread` a few times while it waits on the pipe.
  static void interrupt(std::thread& thread) {
    for (int i = 0; i < 20; ++i) {
      ::pthread_kill(thread.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static inline std::atomic<int> handled{0};
  struct sigaction previous_ {};
  int pipe_[2] = {-1, -1};
};

TEST_F(Interrupted, AReadGoesOnAfterAnInterruptionAndAcrossPartialReads) {
  std::string buffer(6, '\0');
  ReadCount got;
  std::thread reader([&] { got = read_fully(pipe_[0], buffer.data(), buffer.size()); });
  interrupt(reader);
  ASSERT_EQ(write_all(pipe_[1], "abc", 3), 0);  // a first, partial read
  interrupt(reader);
  ASSERT_EQ(write_all(pipe_[1], "def", 3), 0);
  reader.join();
  EXPECT_GT(handled.load(), 0);
  EXPECT_EQ(got.error, 0);
  EXPECT_EQ(got.bytes, 6u);
  EXPECT_EQ(buffer, "abcdef");
}

TEST_F(Interrupted, AWriteGoesOnAfterAnInterruptionAndAcrossPartialWrites) {
  // Far more than a pipe holds: the writer waits for the reader many times over.
  std::vector<std::uint8_t> sent(4 << 20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 31 + 7);
  int error = -1;
  std::thread writer([&] {
    error = write_all(pipe_[1], sent.data(), sent.size());
    // The reader then sees the end, also after a write that gave up early.
    ::close(std::exchange(pipe_[1], -1));
  });
  interrupt(writer);
  std::vector<std::uint8_t> received(sent.size());
  const ReadCount got = read_fully(pipe_[0], received.data(), received.size());
  writer.join();
  EXPECT_GT(handled.load(), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(got.bytes, sent.size());
  EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace quorvex
