#include "support/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvex-regular-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "file.txt") << "text";
    fs::create_directory(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero");
    // A socket bound to a name: a file system object that is no file.
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = (dir_ / "socket").string();
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    ::close(socket_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  int socket_ = -1;
};

// Every kind of thing a user-named path can lead to: only a regular file stays open, and
// nothing waits (the FIFO has no writer, /dev/zero never ends).
TEST_F(RegularFileTest, OnlyARegularFileStaysOpenAndNothingWaits) {
  struct Case {
    const char* name;
    int flags;
    bool opened;
    int error;  // when nothing opened at all
  };
  const Case cases[] = {
      {"file.txt", O_RDONLY, true, 0},
      {"file.txt", O_RDWR, true, 0},
      {"folder", O_RDONLY, false, 0},
      {"fifo", O_RDONLY, false, 0},
      {"zero", O_RDONLY, false, 0},
      {"missing", O_RDONLY, false, ENOENT},
      {"socket", O_RDONLY, false, ENXIO},
      // A FIFO opened to write with no reader fails rather than waits.
      {"fifo", O_WRONLY, false, ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegularFile file = open_regular_at(AT_FDCWD, (dir_ / c.name).c_str(), c.flags);
    EXPECT_EQ(static_cast<bool>(file), c.opened);
    EXPECT_EQ(file.error, c.error) << std::strerror(file.error);
    EXPECT_EQ(file.wrong_type(), !c.opened && c.error == 0);
    if (file) {
      // Reads and writes wait as usual again, and the descriptor ends with the program.
      const int flags = ::fcntl(file.fd.get(), F_GETFL);
      EXPECT_EQ(flags & O_NONBLOCK, 0);
      EXPECT_EQ(flags & O_ACCMODE, c.flags & O_ACCMODE);
      EXPECT_NE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    }
  }
  // Asked for, non-blocking stays.
  RegularFile kept = open_regular_at(AT_FDCWD, (dir_ / "file.txt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_TRUE(kept);
  EXPECT_NE(::fcntl(kept.fd.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(RegularFileTest, ReadsASmallFileWholeAndRefusesTheRest) {
  std::ofstream(dir_ / "limit") << std::string(64, 'x');
  std::ofstream(dir_ / "over") << std::string(65, 'x');
  std::ofstream(dir_ / "empty");
  struct Case {
    const char* name;
    std::string outcome;  // the text read, "<missing>", or "error: " and the reason
  };
  const Case cases[] = {
      {"file.txt", "text"},
      {"empty", ""},
      {"limit", std::string(64, 'x')},
      {"missing", "<missing>"},
      {"over", "error: it is larger than 64 bytes"},
      {"folder", "error: it is a folder"},
      {"fifo", "error: it is a FIFO"},
      {"zero", "error: it is a device"},
      {"socket", "error: No such device or address"},
  };
  for (const Case& c : cases) {
    auto read = read_small_file((dir_ / c.name).string(), 64);
    const std::string outcome = !read   ? "error: " + read.error()
                                : *read ? **read
                                        : std::string("<missing>");
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace quorvex
