// The GStreamer export pipeline on short clips generated at test time (ffmpeg), no window:
// what comes out (streams, size, rate, duration, tags, index at the front), where the caption
// layer lands, and how a cancel and a failure end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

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

// The head of a layer in the page's form: width, height, band top and band rows, each a
// little-endian 32-bit number.
Bytes layer_head(std::uint32_t width, std::uint32_t height, std::uint32_t top, std::uint32_t rows) {
  Bytes head;
  for (std::uint32_t v : {width, height, top, rows})
    for (int b = 0; b < 4; ++b) head.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  return head;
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

  // A clip of testsrc2 with a tone, made by ffmpeg; `extra` adds output options. testsrc2
  // rounds odd sides down, so the picture is scaled to the size asked for.
  static std::string clip(const std::string& name, const std::string& size, double seconds,
                          const std::string& codecs, const std::string& extra = "") {
    const std::string path = dir_ + "/" + name;
    if (fs::exists(path)) return path;
    const std::string duration = std::to_string(seconds);
    std::string scale = size;
    scale[scale.find('x')] = ':';
    shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
          ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + duration +
          " -vf scale=" + scale + " " + codecs + " " + extra + " " + path);
    return path;
  }

  // A layer of w × h as the page hands it over: transparent, with one black bar at 42 % from
  // row `top` for `rows`. Like the page's, its band holds some clear space around the bar: a
  // transparent row above and below where there is one.
  static Bytes layer(int w, int h, int top, int rows) {
    const int first = std::max(0, top - 1), end = std::min(h, top + rows + 1);
    Bytes bytes = layer_head(w, h, first, end - first);
    for (int y = first; y < end; ++y)
      for (int x = 0; x < w; ++x) {
        const bool bar = y >= top && y < top + rows;
        bytes.insert(bytes.end(), {0, 0, 0, static_cast<std::uint8_t>(bar ? 107 : 0)});
      }
    return bytes;
  }

  struct Outcome {
    ExportResult result;
    std::string path;
  };

  static Outcome run(const std::string& source, Bytes caption, const std::string& name,
                     bool cancel_at_once = false) {
    const std::string destination = dir_ + "/" + name;
    auto output = OutputFile::create(destination);
    EXPECT_TRUE(output) << output.error();
    std::promise<ExportResult> done;
    auto encoder = make_encoder();
    auto run = encoder->start({std::make_shared<OpenFile>(::open(source.c_str(), O_RDONLY)),
                               std::move(caption), output->file(), output->scratch_path()},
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

  // Marks the (only) track as shown turned: its header's transformation matrix becomes
  // {0, 1, −1, 0} for 90° clockwise, as cameras write it, or {0, −1, 1, 0} for 270°.
  static void mark_turned(const std::string& path, int degrees = 90) {
    Bytes bytes = read_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t tkhd = text.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    ASSERT_EQ(bytes[tkhd + 4], 0) << "a version 0 track header";
    const std::uint32_t one = 0x10000, minus_one = 0xFFFF0000u;
    const std::uint32_t matrix[9] = {
        0,         degrees == 90 ? one : minus_one, 0, degrees == 90 ? minus_one : one, 0, 0, 0, 0,
        0x40000000};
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

  // The mean luma of rows [top, top + rows) of the frame at `at` seconds, as ffmpeg decodes
  // it (turned upright by its rotation tag).
  static double mean_luma(const std::string& path, double at, int top, int rows) {
    const std::string raw =
        shell("ffmpeg -nostdin -loglevel error -ss " + std::to_string(at) + " -i " + path +
              " -frames:v 1 -vf format=gray,crop=iw:" + std::to_string(rows) +
              ":0:" + std::to_string(top) + " -f rawvideo -pix_fmt gray -");
    double sum = 0;
    for (unsigned char c : raw) sum += c;
    return raw.empty() ? 0 : sum / static_cast<double>(raw.size());
  }

  // The PSNR (dB) of `path` against `reference` over rows [top, top + rows) of both, the
  // first `width` columns, luma only, as ffmpeg decodes them (turned upright by their rotation
  // tags).
  static double psnr(const std::string& path, const std::string& reference, int width, int top,
                     int rows) {
    const std::string crop = "format=gray,crop=" + std::to_string(width) + ":" +
                             std::to_string(rows) + ":0:" + std::to_string(top);
    const std::string out =
        shell("ffmpeg -nostdin -i " + path + " -i " + reference + " -lavfi '[0:v]" + crop +
              "[a];[1:v]" + crop + "[b];[a][b]psnr' -f null - 2>&1");
    const std::size_t at = out.find("average:");
    if (at == std::string::npos) return 0;
    const std::string value = out.substr(at + 8, out.find(' ', at) - at - 8);
    return value == "inf" ? 100 : std::stod(value);
  }

  // The mean absolute difference of luma between columns `a` and `b` of the frame at `at`.
  static double column_difference(const std::string& path, double at, int a, int b) {
    const json s = stream(probe(path), "video");
    const int width = s["width"], height = s["height"];
    const std::string raw = shell("ffmpeg -nostdin -loglevel error -ss " + std::to_string(at) +
                                  " -i " + path + " -frames:v 1 -f rawvideo -pix_fmt gray -");
    if (raw.size() < static_cast<std::size_t>(width) * height) return 255;
    double sum = 0;
    for (int y = 0; y < height; ++y)
      sum += std::abs(static_cast<unsigned char>(raw[y * width + a]) -
                      static_cast<unsigned char>(raw[y * width + b]));
    return sum / height;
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

TEST_F(EncoderTest, OddSidesArePaddedWithTheirEdgeNotCut) {
  // H.264 in 4:2:0 needs even sides: a 181 × 321 source leaves as 182 × 322, its last column
  // and row repeated, every source pixel where it was and the layer where the page drew it.
  struct Case {
    std::string name, codecs;
  };
  for (const Case& c :
       std::vector<Case>{{"odd.mp4", "-an -c:v libx264 -preset ultrafast -pix_fmt yuv444p"},
                         {"odd.webm", "-an -c:v libvpx -deadline realtime -b:v 2M"}}) {
    const std::string source = clip(c.name, "181x321", 1, c.codecs);
    ASSERT_EQ(stream(probe(source), "video")["width"], 181) << c.name;
    Outcome out = run(source, layer(181, 321, 0, 20), "captioned-" + c.name + ".mp4");
    ASSERT_EQ(out.result.end, ExportEnd::Finished) << c.name << ": " << out.result.message;
    const json video = stream(probe(out.path), "video");
    EXPECT_EQ(video["width"], 182) << c.name;
    EXPECT_EQ(video["height"], 322) << c.name;
    EXPECT_EQ(video["pix_fmt"], "yuv420p") << c.name;
    // Below the bar the picture is the source's, not shifted (testsrc2 is full of edges).
    EXPECT_GT(psnr(out.path, source, 181, 40, 281), 30) << c.name;
    // The bar covers the top rows, down to the last column.
    EXPECT_LT(mean_luma(out.path, 0.5, 2, 16), mean_luma(source, 0.5, 2, 16) * 0.75) << c.name;
    // The added column repeats the last one (up to the encoder's loss).
    EXPECT_LT(column_difference(out.path, 0.5, 181, 180), 3) << c.name;
  }
}

TEST_F(EncoderTest, TurnedSourcesEndUprightWithTheLayerOnTop) {
  // Stored 320 × 180 and marked to be shown turned: the layer is drawn upright (180 × 320) and
  // lands on the upright picture's top rows; below it the picture is the source as a player
  // turns it (both ways, so a turn the wrong way shows).
  for (int degrees : {90, 270}) {
    const std::string name = "turned-" + std::to_string(degrees) + ".mp4";
    const std::string turned =
        clip(name, "320x180", 1, "-an -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    mark_turned(turned, degrees);
    Outcome out = run(turned, layer(180, 320, 0, 40), "captioned-" + name);
    ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
    const json video = stream(probe(out.path), "video");
    EXPECT_EQ(video["width"], 180) << degrees;
    EXPECT_EQ(video["height"], 320) << degrees;
    EXPECT_LT(mean_luma(out.path, 0.5, 2, 30), mean_luma(turned, 0.5, 2, 30) * 0.75) << degrees;
    EXPECT_GT(psnr(out.path, turned, 180, 60, 260), 30) << degrees;
  }
}

TEST(PadPlaneTest, RepeatsTheLastColumnAndRow) {
  // 3 × 3 into 4 × 4, strides wider than the rows.
  const std::vector<std::uint8_t> in = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  std::vector<std::uint8_t> out(4 * 6, 0xEE);
  pad_plane(in.data(), 4, 3, 3, out.data(), 6, 4, 4);
  const std::vector<std::uint8_t> expected = {1, 2, 3, 3, 0xEE, 0xEE, 4, 5, 6, 6, 0xEE, 0xEE,
                                              7, 8, 9, 9, 0xEE, 0xEE, 7, 8, 9, 9, 0xEE, 0xEE};
  EXPECT_EQ(out, expected);
  // Same size: a plain copy.
  std::vector<std::uint8_t> same(12, 0);
  pad_plane(in.data(), 4, 3, 3, same.data(), 4, 3, 3);
  EXPECT_EQ(same, std::vector<std::uint8_t>({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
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
  EXPECT_EQ(
      bad_layer.result.message,
      "The caption layer is not readable: it is 2 bytes long, shorter than its 16-byte head.");
  EXPECT_FALSE(fs::exists(bad_layer.path));
}

// The page draws the layer at the video's upright size. A head that cannot be the page's (a side
// over 8192, fewer bytes than it declares) is refused before the pipeline is built, on the
// caller's thread; its rows are converted on the export's threads once the frames' size is
// known, so a layer of another size is refused from there.
TEST_F(EncoderTest, TheLayerMustBeTheVideosUprightSize) {
  const std::string source =
      clip("aac.mp4", "180x320", 2, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
  const std::string turned =
      clip("turned-90.mp4", "320x180", 1, "-an -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  mark_turned(turned, 90);
  Bytes cut_short = layer_head(180, 320, 0, 10);
  cut_short.resize(cut_short.size() + 100);
  struct Case {
    const char* name;
    std::string source;
    Bytes layer;
    std::string message;
    bool from_the_pipeline;  // refused once the frames come, not by its head
  };
  const Case cases[] = {
      {"half the size", source, layer(90, 160, 0, 10),
       "The caption layer is 90 × 160 pixels, not the video's 180 × 320.", true},
      {"the stored size of a turned clip", turned, layer(320, 180, 0, 10),
       "The caption layer is 320 × 180 pixels, not the video's 180 × 320.", true},
      {"declaring 16000 × 16000", source, layer_head(16000, 16000, 0, 0),
       "The caption layer is 16000 × 16000 pixels: larger than any video this exports (at most "
       "8192 on a side).",
       false},
      {"the right size, its rows cut short", source, cut_short,
       "The caption layer is not readable: it holds 100 bytes of pixels, where its 10 rows of 180 "
       "take 7200.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string destination = dir_ + "/layer-refused.mp4";
    auto output = OutputFile::create(destination);
    ASSERT_TRUE(output) << output.error();
    std::promise<std::pair<ExportResult, std::thread::id>> done;
    auto encoder = make_encoder();
    auto run = encoder->start({std::make_shared<OpenFile>(::open(c.source.c_str(), O_RDONLY)),
                               c.layer, output->file(), output->scratch_path()},
                              [&](ExportResult r) {
                                done.set_value({std::move(r), std::this_thread::get_id()});
                              });
    auto [result, thread] = done.get_future().get();
    EXPECT_EQ(result.end, ExportEnd::Failed);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(thread != std::this_thread::get_id(), c.from_the_pipeline);
    output->discard();
    EXPECT_FALSE(fs::exists(destination));
  }
}

// The timed layers as the page sends them: "QVTL", version 1, the counts, the spans (start
// and end in nanoseconds, the layer's index), then the layers as `layer` makes them.
Bytes timed_layers(const std::vector<Bytes>& layers,
                   const std::vector<std::array<std::uint64_t, 3>>& spans) {
  Bytes bytes = {'Q', 'V', 'T', 'L'};
  auto put = [&](std::uint64_t v, int count) {
    for (int b = 0; b < count; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  };
  put(1, 4);
  put(layers.size(), 4);
  put(spans.size(), 4);
  for (const auto& [start, end, index] : spans) {
    put(start, 8);
    put(end, 8);
    put(index, 4);
    put(0, 4);
  }
  for (const Bytes& layer : layers) bytes.insert(bytes.end(), layer.begin(), layer.end());
  return bytes;
}

// Timed captions land on exactly the frames whose time lies in their span: a 30 fps clip, one
// bar from 1 s to 2 s (frames 30 to 59), another from 2 s on (frames 60 to the end), nothing
// before 1 s. Every frame of the output against the same frame of the source, at both bars.
TEST_F(EncoderTest, TimedLayersSwitchOnTheFramesOfTheirTimes) {
  const std::string source =
      clip("timed.mp4", "160x288", 3, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const Bytes layers =
      timed_layers({layer(160, 288, 40, 40), layer(160, 288, 200, 40)},
                   {{kSecond, 2 * kSecond, 0}, {2 * kSecond, LayerSpan::kToTheEnd, 1}});
  Outcome out = run(source, layers, "timed-out.mp4");
  ASSERT_EQ(out.result.end, ExportEnd::Finished) << out.result.message;
  // The mean luma of rows [top, top + 30) of every frame, in order.
  auto means = [](const std::string& path, int top) {
    const std::string raw = shell("ffmpeg -nostdin -loglevel error -i " + path +
                                  " -vf format=gray,crop=160:30:0:" + std::to_string(top) +
                                  " -f rawvideo -pix_fmt gray -");
    std::vector<double> frame_means;
    const std::size_t frame = 160 * 30;
    for (std::size_t at = 0; at + frame <= raw.size(); at += frame) {
      double sum = 0;
      for (std::size_t i = 0; i < frame; ++i) sum += static_cast<unsigned char>(raw[at + i]);
      frame_means.push_back(sum / frame);
    }
    return frame_means;
  };
  for (const auto& [top, first, last] : {std::tuple{45, 30, 59}, std::tuple{205, 60, 89}}) {
    SCOPED_TRACE("the bar at row " + std::to_string(top));
    const std::vector<double> made = means(out.path, top), was = means(source, top);
    ASSERT_EQ(made.size(), 90u);
    ASSERT_EQ(was.size(), 90u);
    for (int n = 0; n < 90; ++n) {
      const bool bar = n >= first && n <= last;
      SCOPED_TRACE("frame " + std::to_string(n));
      if (bar)
        EXPECT_LT(made[n], was[n] * 0.75);
      else
        EXPECT_NEAR(made[n], was[n], 6);
    }
  }
}

// A small file may declare frames of 16000 × 16000 (gigabytes once decoded): a side over 8192
// is refused, with the size in the message, before a decoder is plugged.
TEST_F(EncoderTest, FramesOverTheSizeCapAreRefused) {
  struct Case {
    std::string name, codecs;
  };
  for (const Case& c :
       std::vector<Case>{{"wide.mp4", "-an -c:v libx264 -preset ultrafast -pix_fmt yuv420p"},
                         {"wide.webm", "-an -c:v libvpx -deadline realtime -b:v 200k"}}) {
    SCOPED_TRACE(c.name);
    const std::string source = clip(c.name, "8208x1024", 0.2, c.codecs);
    ASSERT_EQ(stream(probe(source), "video")["width"], 8208);
    Outcome out = run(source, layer(16, 16, 0, 4), "wide-" + c.name + ".mp4");
    EXPECT_EQ(out.result.end, ExportEnd::Failed);
    EXPECT_EQ(out.result.message,
              "The video is 8208 × 1024 pixels: too large to export (at most 8192 on a side).");
    EXPECT_FALSE(fs::exists(out.path));
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  RecordProperty("peak_rss_kib", static_cast<int>(usage.ru_maxrss));
  std::cout << "peak resident size of the test process: " << usage.ru_maxrss / 1024 << " MiB\n";
}

// ---- the blend --------------------------------------------------------------------------------

// A layer of width × height whose band is all of it.
CaptionLayer whole(const std::vector<std::uint8_t>& rgba, int width, int height) {
  return {width, height, 0, height, rgba};
}

TEST(LayerTest, BlendsOnlyTheRowsTheLayerCovers) {
  // 4 × 4 RGBA: row 1 black at alpha 107 (the bar colour), row 2 white opaque, the rest clear.
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 0);
  for (int x = 0; x < 4; ++x) {
    rgba[(1 * 4 + x) * 4 + 3] = 107;
    for (int c = 0; c < 4; ++c) rgba[(2 * 4 + x) * 4 + c] = 255;
  }
  YuvLayer layer = make_yuv_layer(whole(rgba, 4, 4), 0.2126, 0.0722, /*full_range=*/false);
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

void expect_same_rows(const std::vector<LayerRows>& a, const std::vector<LayerRows>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].first, b[i].first);
    EXPECT_EQ(a[i].count, b[i].count);
    EXPECT_EQ(a[i].width, b[i].width);
    EXPECT_EQ(a[i].alpha, b[i].alpha);
    EXPECT_EQ(a[i].value, b[i].value);
  }
}

TEST(LayerTest, ABandGivesTheRowsOfTheWholeLayerItWasCutFrom) {
  // The page sends only the rows it painted; every other pixel is transparent. The YUV layer
  // must be the one of the whole picture, also where a chroma row pairs a band row with one
  // outside it (a band starting or ending on an odd row) and on odd sides.
  struct Case {
    int width, height, top, rows;
  };
  for (const Case& c : std::initializer_list<Case>{{8, 10, 2, 4},
                                                   {8, 10, 3, 4},
                                                   {8, 10, 3, 5},
                                                   {7, 9, 0, 9},
                                                   {7, 9, 5, 4},
                                                   {7, 9, 8, 1},
                                                   {6, 6, 0, 0},
                                                   {6, 6, 6, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " rows " << c.top << "+" << c.rows);
    // Some pixels of every band row painted, in colours and opacities that vary, and the band's
    // first and last rows partly clear.
    std::vector<std::uint8_t> full(static_cast<std::size_t>(c.width) * c.height * 4, 0);
    for (int y = c.top; y < c.top + c.rows; ++y)
      for (int x = 0; x < c.width; ++x) {
        if ((y == c.top || y == c.top + c.rows - 1) && x % 3 == 0) continue;
        std::uint8_t* p = &full[(static_cast<std::size_t>(y) * c.width + x) * 4];
        p[0] = static_cast<std::uint8_t>(40 * x + 7 * y);
        p[1] = static_cast<std::uint8_t>(255 - 30 * y);
        p[2] = static_cast<std::uint8_t>(90 + 11 * x);
        p[3] = static_cast<std::uint8_t>(x % 4 == 1 ? 255 : 60 + 20 * y);
      }
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4;
    const std::vector<std::uint8_t> band(
        full.begin() + static_cast<long>(c.top * stride),
        full.begin() + static_cast<long>((c.top + c.rows) * stride));
    for (bool full_range : {false, true}) {
      const YuvLayer from_band =
          make_yuv_layer({c.width, c.height, c.top, c.rows, band}, 0.299, 0.114, full_range);
      const YuvLayer from_whole =
          make_yuv_layer(whole(full, c.width, c.height), 0.299, 0.114, full_range);
      expect_same_rows(from_band.luma, from_whole.luma);
      expect_same_rows(from_band.chroma_u, from_whole.chroma_u);
      expect_same_rows(from_band.chroma_v, from_whole.chroma_v);
      EXPECT_EQ(from_band.luma.empty(), c.rows == 0);
    }
  }
}

}  // namespace
}  // namespace quorvex::gst
