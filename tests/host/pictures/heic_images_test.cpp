#include "pictures/heic_images.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "media/converted_pictures.h"
#include "media/dropped_files.h"
#include "media/media_urls.h"
#include "png_decode.h"
#include "support/percent.h"
#include "support/resolved_path.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

using Rgba = PngPixel;

// Small HEIC files made in the test with libheif's own encoder: the colour of each pixel comes
// from `paint`, the orientation ends up as irot/imir boxes, the alpha as an auxiliary picture.
Bytes encode_heic(int width, int height, const std::function<Rgba(int, int)>& paint,
                  bool alpha = false, heif_orientation orientation = heif_orientation_normal) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB,
                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba c = paint(x, y);
      std::uint8_t* p = plane + y * stride + x * channels;
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
      if (alpha) p[3] = static_cast<std::uint8_t>(c.a);
    }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = orientation;
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code,
            heif_error_Ok);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  Bytes out;
  heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                       auto* bytes = static_cast<Bytes*>(user);
                       const auto* p = static_cast<const std::uint8_t*>(data);
                       bytes->insert(bytes->end(), p, p + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  EXPECT_EQ(heif_context_write(context, &writer, &out).code, heif_error_Ok);
  heif_context_free(context);
  return out;
}

// A picture in four quadrants of clearly different colours, so that where each one lands after
// a rotation or mirror shows.
Rgba quadrants(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!right && !bottom) return {230, 30, 30, 255};  // red
  if (right && !bottom) return {30, 230, 30, 255};   // green
  if (!right && bottom) return {30, 30, 230, 255};   // blue
  return {230, 230, 30, 255};                        // yellow
}

// Lossy HEVC and the YCbCr round trip move colours a little, never from one quadrant's to
// another's.
::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance = 24) {
  if (std::abs(actual.r - expected.r) <= tolerance &&
      std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << actual.r << "," << actual.g << "," << actual.b << "," << actual.a
         << ") is not near (" << expected.r << "," << expected.g << "," << expected.b << ","
         << expected.a << ")";
}

constexpr Rgba kRed{230, 30, 30, 255}, kGreen{30, 230, 30, 255}, kBlue{30, 30, 230, 255},
    kYellow{230, 230, 30, 255};

TEST(HeifConversion, DecodesOpaqueAlphaAndOrientedPicturesWithTheirTransformsApplied) {
  const int w = 64, h = 48;
  const auto paint = [&](int x, int y) { return quadrants(x, y, w, h); };
  struct Case {
    const char* name;
    bool alpha;
    heif_orientation orientation;
    std::uint32_t width, height;
    Rgba top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {"opaque", false, heif_orientation_normal, 64, 48, kRed, kGreen, kBlue, kYellow},
      // A quarter turn clockwise: the left column becomes the top row.
      {"irot 90 cw", false, heif_orientation_rotate_90_cw, 48, 64, kBlue, kRed, kYellow, kGreen},
      {"irot 180", false, heif_orientation_rotate_180, 64, 48, kYellow, kBlue, kGreen, kRed},
      {"imir", false, heif_orientation_flip_horizontally, 64, 48, kGreen, kRed, kYellow, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto converted = convert_heif(encode_heic(w, h, paint, c.alpha, c.orientation));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->type, "image/png");
    const auto png = decode_png(converted->bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->channels, 3);
    EXPECT_EQ((std::pair{png->width, png->height}), (std::pair{c.width, c.height}));
    EXPECT_EQ((std::pair{converted->width, converted->height}), (std::pair{c.width, c.height}));
    // Sample well inside each quadrant, away from the chroma blur at the borders.
    const std::uint32_t qx = png->width / 4, qy = png->height / 4;
    EXPECT_TRUE(near(png->at(qx, qy), c.top_left));
    EXPECT_TRUE(near(png->at(png->width - 1 - qx, qy), c.top_right));
    EXPECT_TRUE(near(png->at(qx, png->height - 1 - qy), c.bottom_left));
    EXPECT_TRUE(near(png->at(png->width - 1 - qx, png->height - 1 - qy), c.bottom_right));
  }

  // Alpha: the left half transparent, the right half opaque, the colour kept under both.
  const auto half = [&](int x, int y) {
    Rgba c = quadrants(x, y, w, h);
    c.a = x < w / 2 ? 0 : 255;
    return c;
  };
  const auto converted = convert_heif(encode_heic(w, h, half, true));
  ASSERT_TRUE(converted);
  const auto png = decode_png(converted->bytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->channels, 4);
  EXPECT_TRUE(near(png->at(16, 12), {230, 30, 30, 0}));
  EXPECT_TRUE(near(png->at(48, 36), {230, 230, 30, 255}));
}

TEST(HeifConversion, RefusesWhatDoesNotDecodeOrIsTooLarge) {
  const Bytes good = encode_heic(64, 48, [](int x, int y) { return quadrants(x, y, 64, 48); });
  ASSERT_TRUE(convert_heif(good));
  // Cut short at several places: in the boxes, and in the coded picture at the end.
  for (std::size_t keep :
       {std::size_t{0}, std::size_t{11}, std::size_t{40}, good.size() / 2, good.size() - 20})
    EXPECT_FALSE(convert_heif(std::span(good).first(keep))) << keep;
  // Something else entirely.
  const std::string jpeg_ish = "\xFF\xD8\xFF\xE0 not a heif file at all";
  EXPECT_FALSE(convert_heif(
      std::span(reinterpret_cast<const std::uint8_t*>(jpeg_ish.data()), jpeg_ish.size())));
  // More pixels than allowed: refused before decoding.
  EXPECT_FALSE(convert_heif(good, {.max_pixels = 64 * 48 - 1}));
  EXPECT_TRUE(convert_heif(good, {.max_pixels = 64 * 48}));
}

TEST(HeifConversion, ACodedPictureLargerThanTheFileClaimsIsNotDecoded) {
  // 256 x 256 coded, while the file's size box (ispe) says 16 x 16: patched in place.
  Bytes file = encode_heic(256, 256, [](int x, int y) { return quadrants(x, y, 256, 256); });
  ASSERT_TRUE(convert_heif(file));
  const std::string_view ispe = "ispe";
  auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end());
  ASSERT_NE(at, file.end());
  const std::size_t dims = static_cast<std::size_t>(at - file.begin()) + 4 + 4;  // type, version
  for (std::size_t i : {dims, dims + 4}) {
    file[i] = file[i + 1] = file[i + 2] = 0;
    file[i + 3] = 16;
  }
  EXPECT_FALSE(convert_heif(file));
}

// A box: its 32-bit size, type and body.
Bytes box(std::string_view type, const Bytes& body) {
  Bytes out;
  const auto size = static_cast<std::uint32_t>(8 + body.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes be(std::uint64_t value, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// libheif reads every item and reference a file declares before the host sees the picture (a
// grid of 16,384 tiles kept it busy for 16 s): the counts are read from the boxes first.
TEST(HeifConversion, FilesDeclaringTooManyItemsAreRefusedBeforeLibheifParsesThem) {
  const Bytes ftyp =
      box("ftyp", join({Bytes{'h', 'e', 'i', 'c'}, be(0, 4), Bytes{'m', 'i', 'f', '1'}}));
  const Bytes full0 = be(0, 4), full1 = be(0x01000000, 4), full2 = be(0x02000000, 4);
  auto file = [&](const Bytes& item_box) {
    return join({ftyp, box("meta", join({full0, item_box}))});
  };
  // An iref of type dimg from item 1 to `count` items, in boxes of at most 1000.
  auto iref = [&](std::uint32_t count) {
    Bytes body = full0;
    for (std::uint32_t done = 0; done < count; done += 1000) {
      const std::uint32_t n = std::min<std::uint32_t>(1000, count - done);
      Bytes ref = join({be(1, 2), be(n, 2)});
      for (std::uint32_t i = 0; i < n; ++i) ref = join({ref, be(2 + done + i, 2)});
      body = join({body, box("dimg", ref)});
    }
    return box("iref", body);
  };
  struct Case {
    const char* name;
    Bytes file;
    bool within;
  };
  const Case cases[] = {
      {"a real photo", encode_heic(64, 48, [](int x, int y) { return quadrants(x, y, 64, 48); }),
       true},
      {"1024 items", file(box("iinf", join({full0, be(1024, 2)}))), true},
      {"1025 items", file(box("iinf", join({full0, be(1025, 2)}))), false},
      {"16,384 items, 32-bit count", file(box("iinf", join({full1, be(16384, 4)}))), false},
      {"16,384 locations", file(box("iloc", join({full0, be(0x4400, 2), be(16384, 2)}))), false},
      {"16,384 locations, version 2", file(box("iloc", join({full2, be(0x4400, 2), be(16384, 4)}))),
       false},
      {"2048 references", file(iref(2048)), true},
      {"2049 references", file(iref(2049)), false},
      {"an item list cut short", file(box("iinf", join({full0, be(3, 1)}))), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heif_structure_within(c.file), c.within) << c.name;
    if (!c.within) {
      EXPECT_FALSE(convert_heif(c.file)) << c.name;
    }
  }
  // A photo with its item count patched past the limit is refused as a whole.
  Bytes photo = encode_heic(64, 48, [](int x, int y) { return quadrants(x, y, 64, 48); });
  const std::string_view iinf = "iinf";
  auto at = std::search(photo.begin(), photo.end(), iinf.begin(), iinf.end());
  ASSERT_NE(at, photo.end());
  ASSERT_EQ(at[4], 0) << "a version 0 item list";
  at[8] = 0x40;  // 16,384 and some
  EXPECT_FALSE(heif_structure_within(photo));
}

ConvertedPictureCache::Key key(std::string path, std::int64_t mtime = 1) {
  return {std::move(path), 1, 2, 100, mtime};
}

ConvertedPictureCache::Picture picture_of(std::size_t bytes) {
  auto p = std::make_shared<ConvertedPicture>();
  p->type = "image/png";
  p->bytes.resize(bytes);
  return p;
}

TEST(ConvertedPictureCacheTest, KeepsAFewRecentPicturesWithinItsBudget) {
  ConvertedPictureCache cache(2, 1000);
  std::size_t made = 0;
  struct Maker {
    std::size_t* made;
    std::size_t bytes;
  };
  auto convert = [](void* c) -> ConvertedPictureCache::Picture {
    auto* m = static_cast<Maker*>(c);
    ++*m->made;
    return m->bytes ? picture_of(m->bytes) : nullptr;
  };
  Maker small{&made, 100};
  auto a = cache.get_or_convert(key("/a"), convert, &small);
  EXPECT_EQ(cache.get_or_convert(key("/a"), convert, &small), a) << "a second load is a hit";
  EXPECT_EQ(made, 1u);
  // A changed file (other modification time) is converted again, and replaces its old entry.
  EXPECT_NE(cache.get_or_convert(key("/a", 2), convert, &small), a);
  EXPECT_EQ(made, 2u);
  EXPECT_EQ(cache.size(), 1u);
  // At most two entries: the least recently used goes.
  cache.get_or_convert(key("/b"), convert, &small);
  cache.get_or_convert(key("/a", 2), convert, &small);  // touches /a
  cache.get_or_convert(key("/c"), convert, &small);     // evicts /b
  EXPECT_EQ(cache.size(), 2u);
  made = 0;
  cache.get_or_convert(key("/a", 2), convert, &small);
  EXPECT_EQ(made, 0u);
  cache.get_or_convert(key("/b"), convert, &small);
  EXPECT_EQ(made, 1u);
  // The byte budget: 600 + 600 > 1000 keeps one; a picture over the budget is not kept at all.
  Maker large{&made, 600}, huge{&made, 1001}, failing{&made, 0};
  cache.get_or_convert(key("/d"), convert, &large);
  cache.get_or_convert(key("/e"), convert, &large);
  EXPECT_EQ(cache.size(), 1u);
  made = 0;
  EXPECT_TRUE(cache.get_or_convert(key("/f"), convert, &huge));
  EXPECT_TRUE(cache.get_or_convert(key("/f"), convert, &huge));
  EXPECT_EQ(made, 2u);
  // A failed conversion is not remembered as a picture.
  EXPECT_FALSE(cache.get_or_convert(key("/g"), convert, &failing));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ConvertedPictureCacheTest, ConcurrentRequestsForOneFileShareOneConversion) {
  ConvertedPictureCache cache;
  static std::atomic<int> runs;
  runs = 0;
  auto slow = [](void*) -> ConvertedPictureCache::Picture {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return picture_of(10);
  };
  std::vector<ConvertedPictureCache::Picture> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&] { g = cache.get_or_convert(key("/x"), slow, nullptr); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
  for (const auto& g : got) EXPECT_EQ(g, got.front());
}

// A burst of requests for different files converts a few at a time (each conversion holds a
// decoded picture and a core), the rest waiting their turn.
TEST(ConvertedPictureCacheTest, ConversionsOfDifferentFilesTakeTurns) {
  ConvertedPictureCache cache(8, 1 << 20, /*max_running=*/2);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    bool open = false;
  };
  static Gate gate;
  auto held = [](void*) -> ConvertedPictureCache::Picture {
    std::unique_lock lock(gate.mutex);
    gate.most = std::max(gate.most, ++gate.running);
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
    --gate.running;
    return picture_of(10);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back(
        [&, i] { cache.get_or_convert(key("/f" + std::to_string(i)), held, nullptr); });
  // Two convert; the other four wait for their turn, none converting.
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [] { return gate.running == 2; });
  }
  while (cache.waiting() != 4) std::this_thread::yield();
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.running, 2);
    gate.open = true;
  }
  gate.changed.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(gate.most, 2);
  EXPECT_EQ(cache.conversions(), 6u);
  EXPECT_EQ(cache.waiting(), 0u);
}

// The local-media handler and the drop layer, end to end through files on disk.
class HeifServingTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/heif-serving-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    heic_ = encode_heic(64, 48, [](int x, int y) { return quadrants(x, y, 64, 48); });
    write(root_ / "photo.heic", heic_);
    scope_.allow_directory(root_, true);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Response get(const fs::path& path, std::vector<Header> headers = {}, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = "asset://localhost/" + percent_encode_component(path.string());
    request.headers = std::move(headers);
    return respond_media_request(request, &scope_);
  }

  fs::path root_;
  Bytes heic_;
  LocalMediaScope scope_{{}, {}};
};

std::string header_or(const Response& r, std::string_view name) {
  auto v = r.header(name);
  return v ? std::string(*v) : "<none>";
}

TEST_F(HeifServingTest, AHeicIsServedAsItsPngWithTheUsualHeadersAndRangesOverThePng) {
  const Response whole = get(root_ / "photo.heic");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(header_or(whole, "Content-Type"), "image/png");
  EXPECT_EQ(header_or(whole, "Access-Control-Allow-Origin"), "quorvex://localhost");
  const Bytes png = whole.read_body();
  EXPECT_EQ(header_or(whole, "content-length"), std::to_string(png.size()));
  const auto decoded = decode_png(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 64u);

  const Response head = get(root_ / "photo.heic", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header_or(head, "content-length"), std::to_string(png.size()));
  EXPECT_EQ(head.body_size(), 0u);

  const Response part = get(root_ / "photo.heic", {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(header_or(part, "content-range"), "bytes 100-199/" + std::to_string(png.size()));
  EXPECT_EQ(part.read_body(), Bytes(png.begin() + 100, png.begin() + 200));
  const Response past =
      get(root_ / "photo.heic", {{"Range", "bytes=" + std::to_string(png.size()) + "-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(header_or(past, "content-range"), "bytes */" + std::to_string(png.size()));
}

TEST_F(HeifServingTest, WhatIsNotAHeicIsServedByteForByte) {
  // A JPEG (by signature) under a .heic name, a broken HEIC, a HEIC cut short.
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  jpeg += std::string(5000, 'j');
  const Bytes jpeg_bytes(jpeg.begin(), jpeg.end());
  // A real HEIF signature (the ftyp box) followed by junk where the boxes should be.
  Bytes broken(heic_.begin(), heic_.begin() + 28);
  for (int i = 0; i < 3000; ++i) broken.push_back(static_cast<std::uint8_t>(i * 37));
  const Bytes truncated(heic_.begin(),
                        heic_.begin() + static_cast<std::ptrdiff_t>(heic_.size() / 2));
  struct Case {
    const char* name;
    const Bytes& bytes;
    const char* type;
  } cases[] = {
      {"photo.jpg", jpeg_bytes, "image/jpeg"},
      {"jpeg named.heic", jpeg_bytes, "image/jpeg"},
      {"broken.heic", broken, "image/heif"},
      {"truncated.heic", truncated, "image/heif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(root_ / c.name, c.bytes);
    const Response r = get(root_ / c.name);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header_or(r, "Content-Type"), c.type);
    EXPECT_EQ(r.read_body(), c.bytes);
  }
}

TEST_F(HeifServingTest, TheSecondLoadOfAnUnchangedFileIsNotDecodedAgain) {
  ConvertedPictureCache cache;
  const int fd = ::open((root_ / "photo.heic").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OpenFile file(fd);
  const auto first = picture_for_web_view(fd, (root_ / "photo.heic").string(), "image/heif", cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(picture_for_web_view(fd, (root_ / "photo.heic").string(), "image/heif", cache), first);
  EXPECT_EQ(cache.conversions(), 1u);
  // Rewritten in place with another picture: its modification time and size change.
  const Bytes other = encode_heic(32, 32, [](int, int) { return kBlue; });
  write(root_ / "photo.heic", other);
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  const auto second =
      picture_for_web_view(fd, (root_ / "photo.heic").string(), "image/heif", cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width, 32u);
  EXPECT_EQ(cache.conversions(), 2u);
  // Not a HEIF type: not even looked at.
  EXPECT_FALSE(picture_for_web_view(fd, (root_ / "photo.heic").string(), "image/jpeg", cache));

  // Edited in place to the same size, the modification time then set back: what the file
  // holds now (no picture at all) is what is served, not the picture converted before.
  struct stat before;
  ASSERT_EQ(::fstat(fd, &before), 0);
  {
    const UniqueFd writable(::open((root_ / "photo.heic").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::pwrite(writable.get(), "\0\0\0\0broken", 10, 0), 10);
  }
  struct timespec restored[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::futimens(fd, restored), 0);
  struct stat after;
  ASSERT_EQ(::fstat(fd, &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(picture_for_web_view(fd, (root_ / "photo.heic").string(), "image/heif", cache));
  EXPECT_EQ(cache.conversions(), 3u);
}

TEST_F(HeifServingTest, APictureConvertedAheadIsWhatTheRequestForItThenGets) {
  // Never destroyed: the conversion's thread may still hold it when the test ends.
  static auto* cache = new ConvertedPictureCache;
  const std::string path = (root_ / "photo.heic").string();
  // Only the names of pictures the web view cannot decode are taken, whatever the bytes.
  write(root_ / "photo.jpg", heic_);
  for (const char* name : {"photo.jpg", "photo.heic.txt", "photo"})
    EXPECT_FALSE(convert_ahead((root_ / name).string(), *cache)) << name;
  EXPECT_EQ(cache->conversions(), 0u);

  ASSERT_TRUE(convert_ahead(path, *cache));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (cache->size() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(cache->size(), 1u) << "converted without being asked";
  // The request, with the file opened as the handler opens it, finds it: no second decode.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OpenFile file(fd);
  const auto picture = picture_for_web_view(fd, path, "image/heif", *cache);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 64u);
  EXPECT_EQ(cache->conversions(), 1u);
}

TEST_F(HeifServingTest, ADroppedHeicArrivesConvertedUnderItsOwnName) {
  DropRegistry drops;
  const auto files = drops.add_drop({(root_ / "photo.heic").string()});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "photo.heic");
  Request request;
  request.url = files[0].url;
  const Response r = respond_drop_request(drops, request);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(header_or(r, "Content-Type"), "image/png");
  const auto png = decode_png(r.read_body());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 48u);
  // Any other file still arrives as it is.
  write(root_ / "notes.heic", Bytes{'h', 'i'});
  const auto other = drops.add_drop({(root_ / "notes.heic").string()});
  request.url = other.at(0).url;
  const Response plain = respond_drop_request(drops, request);
  EXPECT_EQ(header_or(plain, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(plain.read_body(), Bytes({'h', 'i'}));
}

}  // namespace
}  // namespace quorvex
