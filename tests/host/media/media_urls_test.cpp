#include "media/media_urls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "support/byte_ranges.h"
#include "support/percent.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Larger than the 1,024,000-byte cap on a range, so that capping shows. The expected headers spell
// this size out as 5000000 and must change with it.
constexpr std::uint64_t kBig = 5'000'000;

// The byte at `offset` of every fixture: varies with the offset, so that a misplaced range shows.
std::uint8_t fixture_byte(std::uint64_t offset) {
  // The second term shifts the pattern by one in each block of 256: offset 0 gives 0 and offset
  // 256 gives 1, where offset * 31 alone would give 0 for both. The pattern repeats after 65,536
  // bytes, so a range misplaced by a multiple of that would not show.
  return static_cast<std::uint8_t>((offset * 31 + offset / 256) & 0xFF);
}

// Both ends are inclusive, as in a Range header: (10, 19) gives ten bytes. A first beyond last
// gives none.
Bytes fixture_bytes(std::uint64_t first, std::uint64_t last) {
  Bytes out;
  for (std::uint64_t i = first; i <= last; ++i) out.push_back(fixture_byte(i));
  return out;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Replaces what the file held. The stream closes on return, so a request made afterwards finds the
// whole content on disk.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Needs a size of at least 1: for 0, size - 1 wraps to the largest 64-bit value and the loop would
// in effect never end. Callers with an empty file pass "" themselves.
std::string patterned(std::uint64_t size) { return str(fixture_bytes(0, size - 1)); }

class MediaUrlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp puts the generated name in place of the X's.
    char tmpl[] = "/tmp/media-urls-test-XXXXXX";
    root_ = new fs::path(mkdtemp(tmpl));
    fs::create_directories(*root_ / "home" / "Pictures");
    write_file(*root_ / "home" / "big.dat", patterned(kBig));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  // Valid from SetUpTestSuite on, thus before a fixture object exists; the initializer of scope_
  // relies on that when it calls home().
  const fs::path& root() const { return *root_; }
  fs::path home() const { return *root_ / "home"; }
  fs::path big() const { return home() / "big.dat"; }

  // The scope a run starts with: everything under the (fixture) home folder.
  LocalMediaScope scope_{{home().string() + "/**"}, {}};

  // Sends the path just as given, without normalizing it. The scope goes in by address, so files a
  // test allows in scope_ count from its next request on.
  Response get(const fs::path& path, std::vector<Header> headers = {}, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = "asset://localhost/" + percent_encode_component(path.string());
    request.headers = std::move(headers);
    return respond_media_request(request, &scope_);
  }
  Response get_range(const fs::path& path, std::string range, std::string method = "GET") {
    return get(path, {{"Range", std::move(range)}}, std::move(method));
  }

 private:
  static fs::path* root_;
};
fs::path* MediaUrlsTest::root_ = nullptr;

std::string header_or(const Response& r, std::string_view name, std::string absent = "<none>") {
  auto value = r.header(name);
  return value ? std::string(*value) : absent;
}

// The range asked for, and the first and last offsets expected in the answer, both inclusive and
// already cut to the file and the cap.
struct SingleRangeCase {
  std::string range;
  std::uint64_t first;
  std::uint64_t last;
};

TEST_F(MediaUrlsTest, SingleRangesAnswerTheirBytesCappedToTheLargestRange) {
  // A range is first cut to the file, then to 1,024,000 bytes: "100-99999999" would end at
  // 4999999, and the cap moves that to 100 + 1023999 = 1024099. A suffix longer than the file,
  // "-6000000", starts at 0. In the last case the first range begins past the end and drops out,
  // which leaves one range and so a plain answer, not a multipart one.
  const SingleRangeCase cases[] = {
      {"bytes=0-", 0, 1'023'999},
      {"bytes=-500", kBig - 500, kBig - 1},
      {"bytes=0-0", 0, 0},
      {"bytes=4999999-", kBig - 1, kBig - 1},
      {"bytes=1000-1999", 1000, 1999},
      {"bytes=100-99999999", 100, 100 + 1'023'999},
      {"bytes=-6000000", 0, 1'023'999},
      {"bytes=\t10-19\t", 10, 19},  // tabs are readable, and trimmed
      {"bytes=5000000-, 7-8", 7, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Response r = get_range(big(), c.range);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(header_or(r, "content-range"),
              "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/5000000");
    EXPECT_EQ(header_or(r, "content-length"), std::to_string(c.last - c.first + 1));
    EXPECT_EQ(header_or(r, "accept-ranges"), "bytes");
    EXPECT_EQ(header_or(r, "access-control-expose-headers"), "content-range");
    EXPECT_EQ(header_or(r, "Access-Control-Allow-Origin"), "quorvex://localhost");
    EXPECT_EQ(header_or(r, "Content-Type"), "text/html");
    EXPECT_TRUE(r.read_body() == fixture_bytes(c.first, c.last));
  }
}

TEST_F(MediaUrlsTest, UnsatisfiableRangesAnswer416WithOnlyTheContentRange) {
  // Offset 5000000 is one past the last byte, and "-0" asks for no bytes. 18446744073709551616 is
  // 2^64, one more than 64 bits hold. In "0-1,x" the malformed member spoils the valid one, unlike
  // a well-formed range that merely lies past the end, which is skipped while another can be
  // answered.
  const std::string cases[] = {
      "bytes=100-50", "bytes=5000000-", "bytes=-0",
      "bytes=abc",    "items=0-1",      "bytes=18446744073709551616-0",
      "bytes=0-1,x",  "bytes=",         "bytes=5000000-5000001,-0",
  };
  for (const auto& range : cases) {
    SCOPED_TRACE(range);
    Response r = get_range(big(), range);
    EXPECT_EQ(r.status, 416);
    // Stops the test here on another count, since the next lines index the first header.
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].name, "content-range");
    EXPECT_EQ(r.headers[0].value, "bytes */5000000");
    EXPECT_EQ(r.body_size(), 0u);
  }
}

TEST_F(MediaUrlsTest, SeveralRangesAnswerAMultipartBody) {
  Response r = get_range(big(), "bytes=0-0,10-19");
  EXPECT_EQ(r.status, 206);
  const std::string type = header_or(r, "Content-Type");
  ASSERT_THAT(type, testing::StartsWith("multipart/byteranges; boundary="));
  // The assertion above guarantees the "=". Without one, find would return npos, and npos + 1
  // wraps to 0, giving the whole value as the boundary.
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_THAT(boundary, testing::MatchesRegex("[0-9a-f]{30,60}"));
  // Each part names its own range, so the answer as a whole carries none.
  EXPECT_EQ(header_or(r, "content-range"), "<none>");
  EXPECT_EQ(header_or(r, "accept-ranges"), "bytes");
  EXPECT_EQ(header_or(r, "Access-Control-Allow-Origin"), "quorvex://localhost");

  // Each part opens with a line break, "--" and the boundary, the first part included, then its
  // two headers and an empty line. The final delimiter has "--" after the boundary too.
  const std::string expected = "\r\n--" + boundary +
                               "\r\ncontent-type: text/html\r\ncontent-range: bytes 0-0/5000000"
                               "\r\n\r\n" +
                               str(fixture_bytes(0, 0)) + "\r\n--" + boundary +
                               "\r\ncontent-type: text/html\r\ncontent-range: bytes 10-19/5000000"
                               "\r\n\r\n" +
                               str(fixture_bytes(10, 19)) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(str(r.read_body()), expected);
  EXPECT_EQ(r.body_size(), expected.size());

  // Every multipart answer has a boundary of its own.
  Response again = get_range(big(), "bytes=0-0,10-19");
  EXPECT_NE(header_or(again, "Content-Type"), type);
}

TEST_F(MediaUrlsTest, MultipartPartsAreCappedAndKeepTheFileType) {
  const fs::path png = home() / "long.png";
  // The signature is 8 bytes long and replaces the first 8 of the pattern, so the size stays
  // 3,000,000 and later bytes keep their offsets. The s suffix makes a std::string, which + can
  // join.
  std::string content = "\x89PNG\r\n\x1A\n"s + patterned(3'000'000).substr(8);
  write_file(png, content);
  // Parts come in the order asked for: the last byte of the file first, then the range from 0,
  // which the cap ends at 1023999.
  Response r = get_range(png, "bytes=-1,0-");
  const std::string type = header_or(r, "Content-Type");
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string body = str(r.read_body());
  const std::string second_head = "\r\n--" + boundary +
                                  "\r\ncontent-type: image/png\r\ncontent-range: bytes "
                                  "0-1023999/3000000\r\n\r\n";
  const auto at = body.find(second_head);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(body.substr(at + second_head.size(), 1'024'000), content.substr(0, 1'024'000));
  EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
  // Nothing may follow the second part but the closing delimiter. The 8 counts what surrounds the
  // boundary there: "\r\n--" before it and "--\r\n" after it, four bytes each.
  EXPECT_EQ(body.size(), at + second_head.size() + 1'024'000 + boundary.size() + 8);
}

TEST_F(MediaUrlsTest, ASingleRangeMayRunToItsEnd) {
  Request request;
  request.url = "asset://localhost/" + percent_encode_component(big().string());
  request.headers = {{"Range", "bytes=100-"}};
  // With the cap off, the range runs to the last byte: 5000000 - 100 = 4999900 bytes.
  Response one = respond_media_request(request, &scope_, {.cap_single_range = false});
  EXPECT_EQ(header_or(one, "content-range"), "bytes 100-4999999/5000000");
  EXPECT_EQ(header_or(one, "content-length"), "4999900");
  EXPECT_TRUE(one.read_body() == fixture_bytes(100, kBig - 1));

  request.headers = {{"Range", "bytes=0-0,100-"}};
  // The option lifts the cap for a lone range only. Among several, "100-" still ends at 100 +
  // 1023999 = 1024099.
  Response several = respond_media_request(request, &scope_, {.cap_single_range = false});
  EXPECT_THAT(str(several.read_body()),
              testing::HasSubstr("content-range: bytes 100-1024099/5000000\r\n"));
}

TEST_F(MediaUrlsTest, WholeFileAnswers) {
  // HEAD: the length, no body.
  Response head = get(big(), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header_or(head, "content-length"), "5000000");
  EXPECT_EQ(head.body_size(), 0u);
  EXPECT_EQ(header_or(head, "accept-ranges"), "<none>");

  // GET: every byte, as a region of the file rather than a copy in memory.
  Response whole = get(big());
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header_or(whole, "content-length"), "5000000");
  ASSERT_EQ(whole.body.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<FileRegion>(whole.body[0]));
  EXPECT_TRUE(whole.read_body() == fixture_bytes(0, kBig - 1));

  // A "Range" value with a byte outside visible ASCII counts as absent.
  for (std::string bad : {"bytes=0-1\xC3\xA9"s, "bytes=0-1\r"s,
                          "bytes=\x01"
                          "0-1"s}) {
    // The last value is written as two literals because \x takes every hex digit that follows:
    // "\x010" would be read as one character.
    Response r = get_range(big(), bad);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header_or(r, "content-length"), "5000000");
  }
}

TEST_F(MediaUrlsTest, FilesAroundTheSniffWindowComeBackWhole) {
  // An empty file, a single byte, the sizes just below, at and just above 8192, and one that spans
  // it more than twice. A byte lost or repeated where two reads meet would show in the comparison.
  for (std::uint64_t size : {0u, 1u, 8191u, 8192u, 8193u, 20000u}) {
    SCOPED_TRACE(size);
    const fs::path path = home() / ("sized-" + std::to_string(size));
    write_file(path, size ? patterned(size) : "");
    Response r = get(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(header_or(r, "content-length"), std::to_string(size));
    EXPECT_EQ(str(r.read_body()), size ? patterned(size) : "");
  }
}

TEST_F(MediaUrlsTest, EachRequestSeesTheFileAsItIsThen) {
  const fs::path path = home() / "changing.txt";
  write_file(path, "first version");
  EXPECT_EQ(str(get_range(path, "bytes=0-4").read_body()), "first");
  write_file(path, "later");
  EXPECT_EQ(str(get_range(path, "bytes=0-4").read_body()), "later");
  // Offset 6 lay inside the 13 bytes of "first version" but is past the 5 bytes of "later", so a
  // remembered size would give 206 here.
  EXPECT_EQ(get_range(path, "bytes=6-").status, 416);
}

// Holds a finished URL instead of a path, so that a case can add escapes of its own after the
// encoding.
struct StatusCase {
  std::string name;
  std::string url;
  int status;
};

TEST_F(MediaUrlsTest, RefusedMissingAndBrokenFiles) {
  // This file exists, so the 403 for it comes from the scope and not from its absence.
  write_file(root() / "outside.png", "\x89PNG\r\n\x1A\n");
  fs::create_directories(home() / "folder");
  const std::string h = home().string();
  auto url = [](const std::string& path) {
    return "asset://localhost/" + percent_encode_component(path);
  };
  // The scope is judged before the file is looked for: a missing file outside it gives 403, just
  // as an existing one does, and only inside it does absence show as 404. The "%00" is added after
  // url(), which would otherwise encode its percent sign.
  const StatusCase cases[] = {
      {"a \"..\" component, even one that stays inside", url(h + "/Pictures/../big.dat"), 403},
      {"a \"..\" component that leaves the scope", url(h + "/../outside.png"), 403},
      {"a file outside the scope", url(root().string() + "/outside.png"), 403},
      {"a missing file outside the scope", url("/nowhere/at/all.png"), 403},
      {"a NUL byte that would cut the path short", url(h + "/big.dat") + "%00.png", 403},
      {"a missing file inside the scope", url(h + "/missing.png"), 404},
      {"a folder", url(h + "/folder"), 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.url = c.url;
    request.headers = {{"Range", "bytes=0-1"}};
    Response r = respond_media_request(request, &scope_);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header_or(r, "Access-Control-Allow-Origin"), "quorvex://localhost");
    // Only the 500 explains itself in a text body. The others have no body and carry the origin
    // header alone.
    if (c.status == 500) {
      EXPECT_EQ(header_or(r, "Content-Type"), "text/plain");
      EXPECT_EQ(str(r.read_body()), "Is a directory");
    } else {
      EXPECT_EQ(r.body_size(), 0u);
      EXPECT_EQ(r.headers.size(), 1u);
    }
  }
  // Without a scope nothing is served.
  Request request;
  request.url = url(big().string());
  EXPECT_EQ(respond_media_request(request, nullptr).status, 403);
}

TEST_F(MediaUrlsTest, PermissionDeniedIs403) {
  // A file its reader may not open, and one in a folder its reader may not enter. Root reads
  // whatever the mode says, so as root the requests run in a child that became an ordinary user.
  const fs::path locked = home() / "locked.png";
  const fs::path shut = home() / "shut";
  write_file(locked, "\x89PNG\r\n\x1A\n");
  fs::create_directories(shut);
  write_file(shut / "inner.png", "\x89PNG\r\n\x1A\n");
  // Write permission alone: the file cannot be read by its owner, and the folder below can be
  // neither listed nor entered.
  fs::permissions(locked, fs::perms::owner_write);
  fs::permissions(shut, fs::perms::owner_write);
  // Everything above them is open to others, so that only these modes stand in the way.
  for (fs::path folder = home(); folder != folder.root_path(); folder = folder.parent_path())
    if (folder.string().starts_with("/tmp/"))
      fs::permissions(folder, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  // Gathers all the answers in one string, such as "403/0 403/0 200/5000000 ", so that the same
  // check serves in this process and as the result of a child.
  auto statuses = [&] {
    std::string out;
    for (const fs::path& path : {locked, shut / "inner.png", big()}) {
      const Response r = get(path);
      out += std::to_string(r.status) + "/" + std::to_string(r.body_size()) + " ";
    }
    return out;
  };
  // A child that fails to change its user reports "no-user", which fails the comparison below;
  // root's own answers are not taken instead.
  const auto seen = geteuid() == 0 ? testing_support::run_in_child([&] {
    return testing_support::become_user(testing_support::kUserA) ? statuses() : "no-user";
  })
                                   : std::optional(statuses());
  // The modes are restored before any assertion can end the test. Without that, an ordinary user
  // could not empty the "shut" folder, and remove_all would throw when the suite is torn down.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(shut, fs::perms::owner_all);
  ASSERT_TRUE(seen.has_value());
  // The file open to all still comes back whole, so the refusals are the modes' doing.
  EXPECT_EQ(*seen, "403/0 403/0 200/" + std::to_string(kBig) + " ");
}

TEST_F(MediaUrlsTest, AFifoFailsInsteadOfWaitingForAWriter) {
  const fs::path path = home() / "pipe";
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so an
  // answer that waited would hang the test.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Response r = get(path);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(header_or(r, "Content-Type"), "text/plain");
  fs::remove(path);
}

TEST_F(MediaUrlsTest, PickedPathsJoinTheScope) {
  const std::string png = "\x89PNG\r\n\x1A\n"s;
  // A hidden folder under home: "**" does not descend into it until a dialog picks the file.
  fs::create_directories(home() / ".private");
  const fs::path hidden = home() / ".private" / "pic.png";
  write_file(hidden, png);
  // A file outside every configured folder, as under /tmp.
  fs::create_directories(root() / "elsewhere");
  const fs::path outside = root() / "elsewhere" / "Pic.png";
  write_file(outside, png);
  const fs::path outside_lower = root() / "elsewhere" / "pic.png";
  write_file(outside_lower, png + "lower");

  // All three are refused at first, so the 200s below are due to allow_file and nothing else.
  EXPECT_EQ(get(hidden).status, 403);
  EXPECT_EQ(get(outside).status, 403);
  EXPECT_EQ(get(outside_lower).status, 403);
  scope_.allow_file(hidden);
  scope_.allow_file(outside);
  EXPECT_EQ(get(hidden).status, 200);
  EXPECT_EQ(get(outside).status, 200);
  // A path differing only in the case of its letters is another file, which nobody picked.
  EXPECT_EQ(get(outside_lower).status, 403);
  // ... and a case variant of a configured folder is outside it (here it exists).
  std::string upper_home = home().string();
  // Swaps the last four letters, "home", for "HOME". This needs a file system that tells the two
  // apart; otherwise the remove_all below would delete the real home folder of the fixture.
  upper_home.replace(upper_home.size() - 4, 4, "HOME");
  fs::create_directories(upper_home);
  write_file(fs::path(upper_home) / "big.dat", png);
  EXPECT_EQ(get(fs::path(upper_home) / "big.dat").status, 403);
  fs::remove_all(upper_home);
}

struct TypeCase {
  std::string name;
  std::string content;
  std::string type;
};

TEST_F(MediaUrlsTest, TypesComeFromTheSignatureThenTheExtension) {
  // The signature beats the extension, as the PNG bytes in photo.jpg show. The extension decides
  // when no signature matches, and text/html remains when neither is known. The s suffix keeps the
  // zero bytes, at which a plain literal would end, and "\x14" stands apart because the f of
  // "ftyp" is a hex digit.
  const TypeCase cases[] = {
      {"photo.jpg", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"clip.weird", "\0\0\0\x18zzzzsome video bytes"s, "text/html"},
      {"clip.mp4", "no signature here", "video/mp4"},
      {"clip.mov",
       "\0\0\0\x14"
       "ftypqt  \0\0\0\0"s,
       "video/quicktime"},
      {"notes.txt", "hello", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(home() / c.name, c.content);
    EXPECT_EQ(header_or(get(home() / c.name), "Content-Type"), c.type);
  }
}

struct PathCase {
  std::string url;
  std::string path;
};

TEST(MediaPathFromUrl, DecodesThePathAndIgnoresTheRest) {
  // One slash after the host is dropped and the rest is the path, so an unencoded "//x/a.png"
  // gives "/x/a.png". The query and fragment go, and the host is not compared. "%25" decodes to a
  // percent sign, while the unfinished "%2" at the end stays as it is.
  const PathCase cases[] = {
      {"asset://localhost/%2Fhome%2Fann%2FBeach%201.jpg", "/home/ann/Beach 1.jpg"},
      {"asset://localhost/%2Fx%2Fa.png?v=1#frag", "/x/a.png"},
      {"asset://anyhost/%2Fx%2Fa.png", "/x/a.png"},
      {"asset://localhost//x/a.png", "/x/a.png"},
      {"asset://localhost/%2Fx%2Fcaf%C3%A9.png", "/x/caf\xC3\xA9.png"},
      {"asset://localhost/%2Fx%2F%FF.png", "/x/\xEF\xBF\xBD.png"},  // bad UTF-8: U+FFFD
      {"asset://localhost/%2Fx%2F100%25%20sure%2", "/x/100% sure%2"},
      {"asset://localhost", ""},
      {"asset://localhost/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(media_path_from_url(c.url), c.path);
  }
}

TEST_F(MediaUrlsTest, APathWithSpacesAndNonAsciiLettersRoundTrips) {
  // Left unencoded, "#" or "?" would end the path early, and the file would not be found.
  const fs::path path = home() / "Pictures" / "Été à la plage 1 (copie) #2 ?.png";
  write_file(path, "\x89PNG\r\n\x1A\n");
  // The page's URL: encodeURIComponent of the path, as convertFileSrc builds it.
  Response r = get(path);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header_or(r, "Content-Type"), "image/png");
}

}  // namespace
}  // namespace quorvex
