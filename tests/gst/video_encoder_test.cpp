// The GStreamer export pipeline on short clips generated at test time (ffmpeg), no window:
// what comes out (streams, size, rate, duration, tags, index at the front), where the caption
// layer lands, and how a cancel and a failure end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "gst/gst_video_encoder.h"

namespace quorvex::gst {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/quorvex-gst-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ensure_initialised();
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // A clip of testsrc2 with a tone, made by ffmpeg; `extra` adds output options.
  static std::string clip(const std::string& name, const std::string& size, double seconds,
                          const std::string& codecs, const std::string& extra = "") {
    const std::string path = dir_ + "/" + name;
    if (fs::exists(path)) return path;
    const std::string duration = std::to_string(seconds);
    shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
          ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + duration + " " +
          codecs + " " + extra + " " + path);
    return path;
  }

  // A layer of w × h: transparent, with one black bar at 42 % from row `top` for `rows`.
  static Bytes layer(int w, int h, int top, int rows) {
    const std::string path =
        dir_ + "/layer-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
          " xc:none -fill 'rgba(0,0,0,0.42)' -draw 'rectangle 0," + std::to_string(top) + " " +
          std::to_string(w - 1) + "," + std::to_string(top + rows - 1) +
          "' -define png:color-type=6 -depth 8 " + path);
    return read_bytes(path);
  }

  struct Outcome {
    ExportResult result;
    std::string path;
  };

  static Outcome run(const std::string& source, Bytes png, const std::string& name,
                     bool cancel_at_once = false) {
    const std::string destination = dir_ + "/" + name;
    auto output = OutputFile::create(destination);
    EXPECT_TRUE(output) << output.error();
    std::promise<ExportResult> done;
    auto encoder = make_encoder();
    auto run = encoder->start({std::make_shared<OpenFile>(::open(source.c_str(), O_RDONLY)),
                               std::move(png), output->file(), output->scratch_path()},
                              [&](ExportResult r) { done.set_value(std::move(r)); });
    if (cancel_at_once && run) run->cancel();
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the export did not end";
      if (run) run->cancel();
      future.wait();
    }
    ExportResult result = future.get();
    if (result.end == ExportEnd::Finished) {
      EXPECT_TRUE(output->commit());
    }
    return {result, destination};
  }

  // Marks the (only) track as shown turned by 90° clockwise: its header's transformation
  // matrix becomes {0, 1, −1, 0}, as cameras write it.
  static void mark_turned(const std::string& path) {
    Bytes bytes = read_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t tkhd = text.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    ASSERT_EQ(bytes[tkhd + 4], 0) << "a version 0 track header";
    const std::uint32_t matrix[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
      for (int b = 0; b < 4; ++b)
        bytes[tkhd + 44 + 4 * i + b] = static_cast<std::uint8_t>(matrix[i] >> (24 - 8 * b));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  static json probe(const std::string& path) {
    return json::parse(
        shell("ffprobe -v error -print_format json -show_streams -show_format " + path), nullptr,
        false);
  }

  static json stream(const json& probed, const std::string& type) {
    for (const auto& s : probed["streams"])
      if (s["codec_type"] == type) return s;
    return nullptr;
  }

  // The mean luma of rows [top, top + rows) of the frame at `at` seconds.
  static double mean_luma(const std::string& path, double at, int top, int rows) {
    const std::string raw = shell("ffmpeg -nostdin -loglevel error -ss " + std::to_string(at) +
                                  " -i " + path + " -frames:v 1 -f rawvideo -pix_fmt gray -");
    const json s = stream(probe(path), "video");
    const int width = s["width"];
    double sum = 0;
    for (int y = top; y < top + rows; ++y)
      for (int x = 0; x < width; ++x) sum += static_cast<unsigned char>(raw[y * width + x]);
    return sum / (rows * width);
  }

  static inline std::string dir_;
};

TEST_F(EncoderTest, Mp4WithAacKeepsStreamsSizeRateAndSound) {
  const std::string source =
      clip("aac.mp4", "180x320", 2, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
  Outcome out = run(source, layer(180, 320, 200, 40), "aac-captioned.mp4");
  ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
  const json probed = probe(out.path);
  const json video = stream(probed, "video"), audio = stream(probed, "audio");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["width"], 180);
  EXPECT_EQ(video["height"], 320);
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 2.0, 0.1);
  // The bar rows are darker than in the source; the rows above it are as they were.
  EXPECT_LT(mean_luma(out.path, 1, 205, 30), mean_luma(source, 1, 205, 30) * 0.75);
  EXPECT_NEAR(mean_luma(out.path, 1, 100, 60), mean_luma(source, 1, 100, 60), 3);
  // The index comes first, so players can start before the whole file has arrived.
  const Bytes bytes = read_bytes(out.path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_LT(text.find("moov"), text.find("mdat"));
}

TEST_F(EncoderTest, WebmWithOpusGetsAacSound) {
  const std::string source =
      clip("opus.webm", "160x288", 2, "-c:v libvpx -deadline realtime -b:v 500k -c:a libopus");
  Outcome out = run(source, layer(160, 288, 10, 30), "opus-captioned.mp4");
  ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
  const json probed = probe(out.path);
  EXPECT_EQ(stream(probed, "video")["codec_name"], "h264");
  EXPECT_EQ(stream(probed, "video")["width"], 160);
  EXPECT_EQ(stream(probed, "audio")["codec_name"], "aac");
  EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 2.0, 0.15);
}

TEST_F(EncoderTest, ColoursAreTaggedAsTheSourceIs) {
  struct Case {
    std::string name, extra, matrix;
  };
  // Untagged: what the web view's player assumes for this size (BT.601 below 720 rows).
  for (const Case& c : std::vector<Case>{
           {"untagged.mp4", "", "smpte170m"},
           {"bt709.mp4", "-colorspace bt709 -color_primaries bt709 -color_trc bt709", "bt709"}}) {
    const std::string source =
        clip(c.name, "160x288", 1, "-an -c:v libx264 -preset ultrafast -pix_fmt yuv420p", c.extra);
    Outcome out = run(source, layer(160, 288, 10, 30), "tag-" + c.name);
    ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
    const json video = stream(probe(out.path), "video");
    EXPECT_EQ(video.value("color_space", ""), c.matrix) << c.name;
    EXPECT_EQ(video.value("color_range", ""), "tv") << c.name;
  }
}

TEST_F(EncoderTest, OddSizesAndRotationEndUpright) {
  // An odd size loses its last column and row (H.264 4:2:0 needs even sides).
  const std::string odd =
      clip("odd.mp4", "181x321", 1, "-an -c:v libx264 -preset ultrafast -pix_fmt yuv444p");
  Outcome out = run(odd, layer(181, 321, 0, 20), "odd-captioned.mp4");
  ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
  json video = stream(probe(out.path), "video");
  EXPECT_EQ(video["width"], 180);
  EXPECT_EQ(video["height"], 320);

  // Stored 320 × 180 and marked to be shown turned by 90°: the layer is drawn upright
  // (180 × 320) and lands on the upright picture's top rows.
  const std::string turned =
      clip("turned.mp4", "320x180", 1, "-an -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  mark_turned(turned);
  out = run(turned, layer(180, 320, 0, 40), "turned-captioned.mp4");
  ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
  video = stream(probe(out.path), "video");
  EXPECT_EQ(video["width"], 180);
  EXPECT_EQ(video["height"], 320);
  EXPECT_LT(mean_luma(out.path, 0.5, 2, 30), mean_luma(out.path, 0.5, 60, 30));
}

TEST_F(EncoderTest, ACancelEndsAsCancelledAndAFailureSaysWhy) {
  const std::string source =
      clip("long.mp4", "180x320", 6, "-c:v libx264 -preset ultrafast -c:a aac");
  Outcome cancelled = run(source, layer(180, 320, 0, 10), "cancelled.mp4", /*cancel_at_once=*/true);
  EXPECT_EQ(cancelled.result.end, ExportEnd::Cancelled);
  EXPECT_FALSE(fs::exists(cancelled.path));

  std::ofstream(dir_ + "/not-a-video.mp4") << "this is text, not a video";
  Outcome failed = run(dir_ + "/not-a-video.mp4", layer(180, 320, 0, 10), "failed.mp4");
  EXPECT_EQ(failed.result.end, ExportEnd::Failed);
  EXPECT_NE(failed.result.message.find("could not be read"), std::string::npos)
      << failed.result.message;
  EXPECT_FALSE(fs::exists(failed.path));

  Outcome bad_layer = run(source, Bytes{'n', 'o'}, "bad-layer.mp4");
  EXPECT_EQ(bad_layer.result.end, ExportEnd::Failed);
  EXPECT_NE(bad_layer.result.message.find("PNG"), std::string::npos);
}

// ---- the blend --------------------------------------------------------------------------------

TEST(LayerTest, BlendsOnlyTheRowsTheLayerCovers) {
  // 4 × 4 RGBA: row 1 black at alpha 107 (the bar colour), row 2 white opaque, the rest clear.
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
  for (int x = 0; x < 4; ++x) {
    rgba[(1 * 4 + x) * 4 + 3] = 107;
    for (int c = 0; c < 4; ++c) rgba[(2 * 4 + x) * 4 + c] = 255;
  }
  YuvLayer layer = make_yuv_layer(rgba.data(), 4, 4, 16, 0.2126, 0.0722, /*full_range=*/false);
  ASSERT_EQ(layer.luma.size(), 1u);
  EXPECT_EQ(layer.luma[0].first, 1);
  EXPECT_EQ(layer.luma[0].count, 2);
  std::vector<std::uint8_t> plane(16, 200);
  blend_plane(layer.luma, plane.data(), 4, 4, 4);
  EXPECT_EQ(plane[0], 200);                                 // untouched
  EXPECT_EQ(plane[4], (200 * 148 + 16 * 107 + 127) / 255);  // black bar over 200
  EXPECT_EQ(plane[8], 235);                                 // opaque white, limited range
  EXPECT_EQ(plane[12], 200);
  // Chroma: one run of one row (rows 0-1 and 2-3 pair up; only the first pair... both touched).
  ASSERT_EQ(layer.chroma_u.size(), 1u);
  EXPECT_EQ(layer.chroma_u[0].count, 2);
}

}  // namespace
}  // namespace quorvex::gst
