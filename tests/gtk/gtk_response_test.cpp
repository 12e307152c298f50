// The stream that carries a scheme answer's body to WebKit: every kind of piece, in any order,
// read the way WebKit reads it (8 KiB asynchronous reads from the main loop) or with blocking
// reads, comes out whole and in order; a file that ends early fails the read instead of
// cutting the body short. No display needed.
#include "webkitgtk/gtk_response.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

struct Drained {
  Bytes bytes;
  std::string error;
};

struct AsyncDrain {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Drained out;
  std::uint8_t buffer[8192];
  ~AsyncDrain() { g_main_loop_unref(loop); }
};

void read_next(GInputStream* stream, AsyncDrain* drain);

void on_read_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* drain = static_cast<AsyncDrain*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n <= 0) {
    if (error) drain->out.error = error->message;
    g_clear_error(&error);
    g_main_loop_quit(drain->loop);
    return;
  }
  drain->out.bytes.insert(drain->out.bytes.end(), drain->buffer, drain->buffer + n);
  read_next(G_INPUT_STREAM(source), drain);
}

void read_next(GInputStream* stream, AsyncDrain* drain) {
  g_input_stream_read_async(stream, drain->buffer, sizeof drain->buffer, G_PRIORITY_DEFAULT,
                            nullptr, on_read_cb, drain);
}

// Reads to the end as WebKit does: 8 KiB asynchronous reads, one after the other.
Drained drain_async(GInputStream* stream) {
  AsyncDrain drain;
  read_next(stream, &drain);
  g_main_loop_run(drain.loop);
  return std::move(drain.out);
}

// Reads to the end with blocking reads of an odd size.
Drained drain_blocking(GInputStream* stream) {
  Drained out;
  std::uint8_t buffer[5000];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n <= 0) {
      if (error) out.error = error->message;
      g_clear_error(&error);
      return out;
    }
    out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  }
}

class BodyStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/body-stream-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    file_bytes_ = pattern(3 * 1024 * 1024 + 123, 7);  // more than one read-ahead
    std::ofstream(root_ / "file.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file_bytes_.data()),
               static_cast<std::streamsize>(file_bytes_.size()));
    file_ = std::make_shared<OpenFile>(::open((root_ / "file.bin").c_str(), O_RDONLY | O_CLOEXEC));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  Bytes file_bytes_;
  std::shared_ptr<OpenFile> file_;
};

TEST_F(BodyStreamTest, EveryKindOfPieceComesOutWholeAndInOrder) {
  const auto shared = std::make_shared<const Bytes>(pattern(5 * 1024 * 1024 + 1, 3));
  const Bytes small = pattern(100, 9);
  const std::vector<BodyPiece> pieces = {
      small,
      Bytes{},  // an empty piece in the middle is skipped, not taken for the end
      FileRegion{file_, 10, 1024 * 1024 + 5000},
      SharedBytes{shared, 17, shared->size() - 17},
      FileRegion{file_, 0, 0},
      SharedBytes{shared, 0, 0},
      FileRegion{file_, file_bytes_.size() - 8191, 8191},
      small,
  };
  Bytes expected;
  for (const auto& piece : pieces) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) {
      expected.insert(expected.end(), bytes->begin(), bytes->end());
    } else if (const auto* view = std::get_if<SharedBytes>(&piece)) {
      expected.insert(expected.end(), view->view().begin(), view->view().end());
    } else {
      const auto& region = std::get<FileRegion>(piece);
      expected.insert(
          expected.end(), file_bytes_.begin() + static_cast<std::ptrdiff_t>(region.offset),
          file_bytes_.begin() + static_cast<std::ptrdiff_t>(region.offset + region.length));
    }
  }
  for (const bool async : {true, false}) {
    SCOPED_TRACE(async ? "asynchronous reads" : "blocking reads");
    GInputStream* stream = response_body_stream(pieces);
    const Drained drained = async ? drain_async(stream) : drain_blocking(stream);
    g_object_unref(stream);
    EXPECT_EQ(drained.error, "");
    ASSERT_EQ(drained.bytes.size(), expected.size());
    EXPECT_TRUE(drained.bytes == expected);
  }
  // Nothing at all: the end at once.
  GInputStream* empty = response_body_stream({});
  EXPECT_TRUE(drain_async(empty).bytes.empty());
  g_object_unref(empty);
}

TEST_F(BodyStreamTest, AFileThatEndsEarlyFailsTheRead) {
  // The region promises more than the file holds (it shrank after its length was taken).
  const std::vector<BodyPiece> pieces = {Bytes{1, 2, 3},
                                         FileRegion{file_, 0, file_bytes_.size() + 10}};
  for (const bool async : {true, false}) {
    SCOPED_TRACE(async ? "asynchronous reads" : "blocking reads");
    GInputStream* stream = response_body_stream(pieces);
    const Drained drained = async ? drain_async(stream) : drain_blocking(stream);
    g_object_unref(stream);
    EXPECT_EQ(drained.error, "file shorter than announced");
    EXPECT_EQ(drained.bytes.size(), 3 + file_bytes_.size());
  }
}

}  // namespace
}  // namespace quorvex
