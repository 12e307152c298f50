/*
 * Checks how page requests are answered from a table of Brotli streams, and how the decoder and
 * the compiled-in table behave underneath. The fixture compresses short texts into its own
 * storage, lists them under their keys, and get() sends a URL through respond_page_request(). The
 * remaining tests take away a usable entry document, walk through page_resources(), and give
 * brotli_decode() damaged input.
 */
#include "app/page_resources.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// Encodes at quality 5 with a 22-bit window, the window size the compiled-in streams are also
// checked for. The variable size goes in as the capacity of the buffer and comes back as the
// encoded length.
Bytes compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  // Without this cut the unused end of the buffer would count as trailing bytes, which the decoder
  // refuses.
  out.resize(size);
  return out;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A small table shaped like the real one, with a stream that does not decode.
class PageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!DOCTYPE html><html><body>entry</body></html>");
    add("/assets/index-r1SowDMr.css", "body{color:red}");
    add("/assets/index-BPx_wukX.js", "console.log(1)");
    add("/favicon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    add("/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'><g/></svg>");
    add("/docs/index.html", "<html>docs</html>");
    add("/notes.html", "<html>notes</html>");
    storage_.push_back({1, 2, 3, 4, 5});  // not Brotli
    table_.push_back({"/broken.css", storage_.back(), 0});
  }

  // The body has to be stored first, because the table entry is built from storage_.back(). The
  // size recorded is that of the plain text, not of the stream. Keys are string literals, so they
  // outlive the table.
  void add(std::string_view key, std::string_view body) {
    storage_.push_back(compress(body));
    table_.push_back({key, storage_.back(), body.size()});
  }

  Response get(std::string url, std::string method = "GET") {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    return respond_page_request(table_, request);
  }

  // Pushing to the back of a deque leaves references to earlier elements valid, so entries made
  // from earlier bytes stay usable while SetUp() goes on adding.
  std::deque<Bytes> storage_;
  std::vector<StoredResource> table_;
};

TEST_F(PageTable, ResolvesPathsTypesAndFallbacks) {
  struct Case {
    std::string url;
    std::string body_contains;
    std::string type;
  };
  // In "#frag?not-a-query" the question mark stands after the "#" and belongs to the fragment, so
  // the path still ends at ".js". "%61" is the letter a, which makes "%61ssets" the folder
  // "assets". A slash after a file name does not hide the file.
  const Case cases[] = {
      {"quorvex://localhost", "entry", "text/html"},
      {"quorvex://localhost/", "entry", "text/html"},
      {"quorvex://localhost/index.html", "entry", "text/html"},
      {"quorvex://localhost/assets/index-BPx_wukX.js?v=1#x", "console.log", "text/javascript"},
      {"quorvex://localhost/assets/index-BPx_wukX.js#frag?not-a-query", "console.log",
       "text/javascript"},
      {"quorvex://localhost/%61ssets/index-r1SowDMr.css", "color:red", "text/css"},
      {"quorvex://localhost/assets/index-r1SowDMr.css/", "color:red", "text/css"},
      // A path that names nothing falls back to the entry document, typed by its signature...
      {"quorvex://localhost/editor", "entry", "text/html"},
      {"quorvex://localhost/Index.html", "entry", "text/html"},
      {"quorvex://localhost/deep/er/path", "entry", "text/html"},
      {"quorvex://localhost/missing.css", "entry", "text/html"},
      {"quorvex://localhost/missing.js", "entry", "text/html"},
      // ...except that ".svg" skips the signature and names the type itself.
      {"quorvex://localhost/missing.svg", "entry", "image/svg+xml"},
      {"quorvex://localhost/logo.svg", "<g/>", "image/svg+xml"},
      // The ".html" and "/index.html" lookups.
      {"quorvex://localhost/notes", "notes", "text/html"},
      {"quorvex://localhost/docs", "docs", "text/html"},
      {"quorvex://localhost/docs/", "docs", "text/html"},
      // A stream that does not decode counts as a miss and falls through.
      {"quorvex://localhost/broken.css", "entry", "text/html"},
      // Another origin's URL has no path here.
      {"https://example.com/logo.svg", "entry", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Response r = get(c.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.type);
    // The allowed origin is the page's own even for the row whose URL belongs to example.com.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "quorvex://localhost");
    EXPECT_NE(text_of(r.read_body()).find(c.body_contains), std::string::npos);
    // Nothing about caching, length or ranges.
    EXPECT_FALSE(r.header("Content-Length"));
    EXPECT_FALSE(r.header("Cache-Control"));
    EXPECT_FALSE(r.header("Accept-Ranges"));
  }
}

TEST_F(PageTable, EveryMethodIsAnsweredAlike) {
  // The GET answer is the reference for the other methods, so HEAD too must return the full body.
  const Bytes expected = get("quorvex://localhost/logo.svg").read_body();
  for (const char* method : {"HEAD", "POST", "PUT", "OPTIONS", "DELETE"}) {
    SCOPED_TRACE(method);
    Response r = get("quorvex://localhost/logo.svg", method);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.read_body(), expected);
  }
}

TEST_F(PageTable, InvalidUtf8InThePathBecomesReplacementCharacter) {
  // "%FF" is not UTF-8: it turns into U+FFFD, names nothing, and gets the entry document.
  Response r = get("quorvex://localhost/%FF.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(text_of(r.read_body()).find("entry"), std::string::npos);
}

// When the entry document itself does not decode, there is nothing left to fall back to, and the
// answer is an error.
TEST(PageResources, MissingEntryDocumentIsA500NamingThePath) {
  std::vector<StoredResource> table;
  Bytes broken{9, 9, 9};
  table.push_back({"/index.html", broken, 0});
  Request request;
  // "%C3%A9" decodes to the two UTF-8 bytes of one letter. The message shows the decoded path
  // without its outer slashes: "/some/%C3%A9/" becomes "some/" and those two bytes.
  request.url = "quorvex://localhost/some/%C3%A9/";
  Response r = respond_page_request(table, request);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "quorvex://localhost");
  EXPECT_EQ(text_of(r.read_body()), "asset not found: some/\xC3\xA9");

  // A URL without a path is reported under the name of the entry document.
  request.url = "quorvex://localhost";
  EXPECT_EQ(text_of(respond_page_request(table, request).read_body()),
            "asset not found: index.html");
}

TEST(PageResources, CompiledInTableHoldsExactlyThePagesFiveFiles) {
  std::vector<std::string> keys;
  for (const auto& r : page_resources()) keys.emplace_back(r.key);
  // Sorting makes the check independent of the table's order. Bytes are compared, so "index-B"
  // comes before "index-r". When a page file is renamed, the expected list must change with it.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/assets/index-BPx_wukX.js", "/assets/index-r1SowDMr.css",
                                      "/favicon.svg", "/index.html", "/logo.svg"}));
  for (const auto& r : page_resources()) {
    SCOPED_TRACE(std::string(r.key));
    auto decoded = brotli_decode(r.stored);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->size(), r.decoded_size);
    // Every stream declares a 2^22-byte window: WBITS in the first byte's low bits.
    const std::uint8_t first = r.stored[0];
    // In a Brotli header a low bit of 1 is followed by three bits of value n, and a nonzero n
    // means a window of 17 + n bits. For 22 bits n is 5, so the low four bits are 1011.
    EXPECT_EQ(first & 1, 1);
    EXPECT_EQ(((first >> 1) & 7) + 17, 22);
  }
}

TEST(BrotliDecode, RejectsTruncatedAndTrailingBytes) {
  Bytes good = compress(std::string(5000, 'x') + "tail");
  ASSERT_TRUE(brotli_decode(good).ok());
  EXPECT_EQ(brotli_decode(good)->size(), 5004u);
  Bytes truncated(good.begin(), good.end() - 2);
  EXPECT_FALSE(brotli_decode(truncated).ok());
  // One extra zero byte after a complete stream is enough: decoding has to use up the whole input,
  // not just reach the end of the stream.
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing).ok());
  EXPECT_FALSE(brotli_decode(Bytes{}).ok());
}

}  // namespace
}  // namespace quorvex
