/*
 * Chooses a media type from the first bytes of some content and, failing that, from its path.
 * select_media_type() ties the steps together: sniff_media_type() walks an ordered signature table
 * and then tries a test for HTML tags, media_type_for_extension() looks up a small table, and the
 * caller's fallback comes last. The tables are constant and nothing is kept between calls. The
 * optional results are views of string literals, so they stay valid after the head and path are
 * gone.
 */
#include "support/media_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex {

namespace {

using namespace std::string_view_literals;

// One file signature: the bytes at `offset` must equal `pattern` wherever `mask` has a 1 bit.
// An empty mask compares every byte. `also`, when set, is an extra test on the whole head for
// the few formats that a fixed pattern cannot tell apart (the Matroska family).
struct Signature {
  // Counted from the start of the head. A signature deep in the file needs a long enough head:
  // "ustar" at 257 takes at least 262 bytes.
  std::size_t offset;
  std::string_view pattern;
  // When not empty, it must be as long as the pattern, since matches() reads one mask byte for
  // each pattern byte. A zero byte accepts anything at that place.
  std::string_view mask;
  std::string_view type;
  // Runs only after the pattern has matched, so it may rely on those bytes being present.
  bool (*also)(std::span<const std::uint8_t>) = nullptr;
};

// The document type of an EBML header ("webm", "matroska"), found in the first bytes: the
// DocType element (0x42 0x82) with a one-byte size.
bool ebml_doc_type_is(std::span<const std::uint8_t> head, std::string_view doc_type) {
  // The search stays within the first 64 bytes, or the whole head if that is shorter. It starts at
  // 4, behind the magic number that the table entry has already compared, and the loop condition
  // leaves room for the two ID bytes, the size byte and the whole name.
  const std::size_t limit = std::min<std::size_t>(head.size(), 64);
  for (std::size_t i = 4; i + 3 + doc_type.size() <= limit; ++i) {
    if (head[i] != 0x42 || head[i + 1] != 0x82) continue;
    // In a one-byte EBML size the top bit marks the width and the other bits hold the length, so
    // "webm" needs 0x84 and "matroska" 0x88.
    if (head[i + 2] != (0x80 | doc_type.size())) continue;
    // The first element with the right ID and length settles the answer; a different name there
    // gives false without searching on.
    return std::equal(doc_type.begin(), doc_type.end(), head.begin() + i + 3,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  }
  return false;
}
// WebM and Matroska share the same four leading bytes, so their two table entries differ only in
// this test. A head whose document type is neither gets past both entries.
bool is_webm(std::span<const std::uint8_t> head) { return ebml_doc_type_is(head, "webm"); }
bool is_matroska(std::span<const std::uint8_t> head) { return ebml_doc_type_is(head, "matroska"); }

// The ISO base media family (MP4, QuickTime, HEIF, ...) starts with a box of any size whose type
// is "ftyp", followed by the major brand: these entries mask out the box size.
constexpr std::string_view kBrandMask = "\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv;
// One byte shorter than kBrandMask, for patterns that give only three letters of the brand. The
// fourth is not compared, so "3gp4" and "3gp5" both match "3gp".
constexpr std::string_view kBrand3Mask = "\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv;
// Stops after the box type, so the brand plays no part. An "ftyp" entry with this mask accepts
// every brand and has to come after the entries that name one.
constexpr std::string_view kBoxMask = "\0\0\0\0\xFF\xFF\xFF\xFF"sv;
// Compares the container tag in bytes 0 to 3 and the form type in bytes 8 to 11, and ignores the
// size field between them. The "FORM" entries of AIFF have the same layout and use it too.
constexpr std::string_view kRiffMask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv;

// Ordered: the first entry that matches decides, so specific entries precede general ones.
constexpr Signature kSignatures[] = {
    // Images.
    {0, "\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, ""sv, "image/jpeg"},
    {0, "GIF87a"sv, ""sv, "image/gif"},
    {0, "GIF89a"sv, ""sv, "image/gif"},
    {0, "RIFF\0\0\0\0WEBP"sv, kRiffMask, "image/webp"},
    {0, "\0\0\0\0ftypheic"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypheix"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypheim"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypheis"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftyphevc"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftyphevx"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypmif1"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypmsf1"sv, kBrandMask, "image/heif"},
    {0, "\0\0\0\0ftypavif"sv, kBrandMask, "image/avif"},
    {0, "\0\0\0\0ftypavis"sv, kBrandMask, "image/avif"},
    {0, "\0\0\0\0ftypcrx "sv, kBrandMask, "image/x-canon-cr3"},
    {0, "II*\0\x10\0\0\0CR"sv, ""sv, "image/x-canon-cr2"},
    {0, "II*\0"sv, ""sv, "image/tiff"},
    {0, "MM\0*"sv, ""sv, "image/tiff"},
    {0, "BM\0\0\0\0\0\0\0\0"sv, "\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "image/bmp"},
    {0, "\0\0\x01\0"sv, ""sv, "image/vnd.microsoft.icon"},
    {0, "\0\0\x02\0"sv, ""sv, "image/x-icon"},
    {0, "8BPS"sv, ""sv, "image/vnd.adobe.photoshop"},
    {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, ""sv, "image/jp2"},
    {0, "\0\0\0\x0CJXL \r\n\x87\n"sv, ""sv, "image/jxl"},
    {0, "\xFF\x0A"sv, ""sv, "image/jxl"},
    {0, "AT&TFORM\0\0\0\0DJV"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF"sv,
     "image/vnd.djvu"},
    {0, "\x76\x2F\x31\x01"sv, ""sv, "image/x-exr"},
    {0, "qoif"sv, ""sv, "image/qoi"},

    // Video.
    {0, "\0\0\0\0ftypM4V "sv, kBrandMask, "video/x-m4v"},
    {0, "\0\0\0\0ftypM4VH"sv, kBrandMask, "video/x-m4v"},
    {0, "\0\0\0\0ftypM4VP"sv, kBrandMask, "video/x-m4v"},
    {0, "\0\0\0\0ftypqt  "sv, kBrandMask, "video/quicktime"},
    {0, "\0\0\0\0ftyp3gp"sv, kBrand3Mask, "video/3gpp"},
    {0, "\0\0\0\0ftyp3g2"sv, kBrand3Mask, "video/3gpp2"},
    {0, "\0\0\0\0ftypM4A "sv, kBrandMask, "audio/x-m4a"},
    {0, "\0\0\0\0ftypM4B "sv, kBrandMask, "audio/mp4"},
    {0, "\0\0\0\0ftypF4A "sv, kBrandMask, "audio/mp4"},
    {0, "\0\0\0\0ftypF4V "sv, kBrandMask, "video/x-f4v"},
    // Any other brand (isom, iso2..iso6, mp41, mp42, avc1, dash, mmp4, MSNV, ...) is MP4.
    {0, "\0\0\0\0ftyp"sv, kBoxMask, "video/mp4"},
    // QuickTime files without an "ftyp" box start with one of these top-level atoms.
    {0, "\0\0\0\0moov"sv, kBoxMask, "video/quicktime"},
    {0, "\0\0\0\0mdat"sv, kBoxMask, "video/quicktime"},
    {0, "\0\0\0\0wide"sv, kBoxMask, "video/quicktime"},
    {0, "\x1A\x45\xDF\xA3"sv, ""sv, "video/webm", is_webm},
    {0, "\x1A\x45\xDF\xA3"sv, ""sv, "video/x-matroska", is_matroska},
    {0, "RIFF\0\0\0\0AVI "sv, kRiffMask, "video/x-msvideo"},
    {0, "FLV\x01"sv, ""sv, "video/x-flv"},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv, ""sv,
     "video/x-ms-asf"},
    {0, "\0\0\x01\xBA"sv, ""sv, "video/mpeg"},
    {0, "\0\0\x01\xB3"sv, ""sv, "video/mpeg"},

    // Audio.
    {0, "ID3"sv, ""sv, "audio/mpeg"},
    {0, "\xFF\xF0"sv, "\xFF\xF6"sv, "audio/aac"},  // ADTS: sync word, layer 0
    {0, "\xFF\xFB"sv, ""sv, "audio/mpeg"},
    {0, "\xFF\xF3"sv, ""sv, "audio/mpeg"},
    {0, "\xFF\xF2"sv, ""sv, "audio/mpeg"},
    {0, "\xFF\xE3"sv, ""sv, "audio/mpeg"},
    {0, "fLaC"sv, ""sv, "audio/x-flac"},
    {0, "RIFF\0\0\0\0WAVE"sv, kRiffMask, "audio/x-wav"},
    {0, "FORM\0\0\0\0AIFF"sv, kRiffMask, "audio/x-aiff"},
    {0, "FORM\0\0\0\0AIFC"sv, kRiffMask, "audio/x-aiff"},
    {0, "MThd"sv, ""sv, "audio/midi"},
    {0, "#!AMR"sv, ""sv, "audio/amr"},
    {0, "MAC "sv, ""sv, "audio/x-ape"},
    {28, "OpusHead"sv, ""sv, "audio/opus"},
    {0, "OggS"sv, ""sv, "audio/ogg"},

    // Fonts.
    {0, "wOFF"sv, ""sv, "font/woff"},
    {0, "wOF2"sv, ""sv, "font/woff2"},
    {0, "\0\x01\0\0\0"sv, ""sv, "font/ttf"},
    {0, "OTTO"sv, ""sv, "font/otf"},
    {0, "ttcf"sv, ""sv, "font/collection"},

    // Documents and e-books, some of them ZIP files with a telling first entry.
    {0, "%PDF-"sv, ""sv, "application/pdf"},
    {0, "%!PS"sv, ""sv, "application/postscript"},
    {0, "{\\rtf"sv, ""sv, "application/rtf"},
    {30, "mimetypeapplication/epub+zip"sv, ""sv, "application/epub+zip"},
    {30, "mimetypeapplication/vnd.oasis.opendocument.text"sv, ""sv,
     "application/vnd.oasis.opendocument.text"},
    {30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv, ""sv,
     "application/vnd.oasis.opendocument.spreadsheet"},
    {30, "mimetypeapplication/vnd.oasis.opendocument.presentation"sv, ""sv,
     "application/vnd.oasis.opendocument.presentation"},
    {60, "BOOKMOBI"sv, ""sv, "application/x-mobipocket-ebook"},
    {0, "ITOLITLS"sv, ""sv, "application/x-ms-reader"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, ""sv, "application/x-ole-storage"},
    {0, "SQLite format 3\0"sv, ""sv, "application/vnd.sqlite3"},

    // Executables.
    {0, "\x7F\x45LF"sv, ""sv, "application/x-executable"},
    {0, "MZ"sv, ""sv, "application/vnd.microsoft.portable-executable"},
    {0, "\xFE\xED\xFA\xCE"sv, ""sv, "application/x-mach-binary"},
    {0, "\xFE\xED\xFA\xCF"sv, ""sv, "application/x-mach-binary"},
    {0, "\xCE\xFA\xED\xFE"sv, ""sv, "application/x-mach-binary"},
    {0, "\xCF\xFA\xED\xFE"sv, ""sv, "application/x-mach-binary"},
    {0, "\xCA\xFE\xBA\xBE"sv, ""sv, "application/java"},
    {0, "dex\n"sv, ""sv, "application/vnd.android.dex"},
    {0, "\0asm"sv, ""sv, "application/wasm"},
    {0, "FWS"sv, ""sv, "application/x-shockwave-flash"},
    {0, "CWS"sv, ""sv, "application/x-shockwave-flash"},
    {0, "ZWS"sv, ""sv, "application/x-shockwave-flash"},
    {0, "#!"sv, ""sv, "text/x-shellscript"},

    // Archives.
    {0, "PK\x03\x04"sv, ""sv, "application/zip"},
    {0, "PK\x05\x06"sv, ""sv, "application/zip"},
    {0, "PK\x07\x08"sv, ""sv, "application/zip"},
    {0, "Rar!\x1A\x07"sv, ""sv, "application/vnd.rar"},
    {0, "7z\xBC\xAF\x27\x1C"sv, ""sv, "application/x-7z-compressed"},
    {0, "\x1F\x8B\x08"sv, ""sv, "application/gzip"},
    {0, "BZh"sv, ""sv, "application/x-bzip2"},
    {0, "\xFD\x37zXZ\0"sv, ""sv, "application/x-xz"},
    {0, "\x28\xB5\x2F\xFD"sv, ""sv, "application/zstd"},
    {0, "\x04\x22\x4D\x18"sv, ""sv, "application/x-lz4"},
    {0, "LZIP"sv, ""sv, "application/x-lzip"},
    {0, "\x1F\x9D"sv, ""sv, "application/x-compress"},
    {0, "\x1F\xA0"sv, ""sv, "application/x-compress"},
    {0, "MSCF\0\0\0\0"sv, ""sv, "application/vnd.ms-cab-compressed"},
    {0, "!<arch>\ndebian"sv, ""sv, "application/vnd.debian.binary-package"},
    {0, "!<arch>\n"sv, ""sv, "application/x-unix-archive"},
    {0, "\xED\xAB\xEE\xDB"sv, ""sv, "application/x-rpm"},
    {0, "Cr24"sv, ""sv, "application/x-google-chrome-extension"},
    {0, "xar!"sv, ""sv, "application/x-xar"},
    {257, "ustar"sv, ""sv, "application/x-tar"},

    // Text. Byte-order marks only say "text/plain", which leaves the choice to the extension.
    {0, "<?xml"sv, ""sv, "text/xml"},
    {0, "\xEF\xBB\xBF"sv, ""sv, "text/plain"},
    {0, "\xFE\xFF"sv, ""sv, "text/plain"},
    {0, "\xFF\xFE"sv, ""sv, "text/plain"},
};

// Keys are lower case without the dot and are compared exactly. select_media_type() gets here only
// when the content gave no type or just "text/plain", so an entry such as "mp4" counts only for a
// head that no signature recognised.
constexpr std::pair<std::string_view, std::string_view> kExtensionTypes[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

bool matches(const Signature& sig, std::span<const std::uint8_t> head) {
  // The offset is checked first because the subtraction is unsigned and would wrap for a head
  // shorter than the offset. A head that ends inside the pattern is no match, so an empty head
  // matches no entry.
  if (head.size() < sig.offset || head.size() - sig.offset < sig.pattern.size()) return false;
  for (std::size_t k = 0; k < sig.pattern.size(); ++k) {
    auto mask = sig.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(sig.mask[k]);
    // Both sides are masked, so bits that are 0 in the mask cannot cause a mismatch. For the ADTS
    // entry, a second byte of 0xF1 or 0xF9 masked with 0xF6 gives 0xF0 and matches, while the 0xFB
    // of an MP3 frame gives 0xF2 and does not.
    if ((head[sig.offset + k] & mask) != (static_cast<std::uint8_t>(sig.pattern[k]) & mask))
      return false;
  }
  return !sig.also || sig.also(head);
}

// An opening HTML tag after leading white space, compared case-insensitively, followed by a
// space or ">".
bool looks_like_html(std::span<const std::uint8_t> head) {
  // Written in upper case because the loop below folds the input to upper case before comparing.
  // The order has no effect on the result, since every hit returns the same answer.
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  // The index never passes head.size(), so the subtraction in the tag loop cannot wrap. A head
  // that is empty or all white space leaves no room for a tag and gives false.
  std::size_t i = 0;
  while (i < head.size() &&
         (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r'))
    ++i;
  for (std::string_view tag : kTags) {
    // The extra byte is the one behind the tag, which is read below even when the tag did not
    // match.
    if (head.size() - i < tag.size() + 1) continue;
    bool match = true;
    for (std::size_t k = 0; k < tag.size() && match; ++k) {
      std::uint8_t c = head[i + k];
      // Folds ASCII letters only: "a" (97) becomes "A" (65). The head itself is not changed, as c
      // is a copy.
      if (c >= 'a' && c <= 'z') c -= 32;
      match = c == static_cast<std::uint8_t>(tag[k]);
    }
    std::uint8_t after = head[i + tag.size()];
    // The following byte keeps short tags from matching longer names. For "<body>", the entry "<B"
    // fits but is followed by "o", so the search goes on until "<BODY" is found with ">" behind
    // it.
    if (match && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> head) {
  // The first hit wins, so moving an entry can change results. "ftypheic" gives "image/heif" only
  // because it precedes the bare "ftyp", which turns a brand like "isom" into "video/mp4";
  // likewise the longer CR2 pattern stands before the plain TIFF one that it also begins with.
  for (const Signature& sig : kSignatures)
    if (matches(sig, head)) return sig.type;
  // Tried last, so leading bytes that match a signature are never taken for HTML: a page that
  // opens with a byte-order mark has already returned "text/plain" above.
  if (looks_like_html(head)) return "text/html";
  return std::nullopt;
}

std::optional<std::string_view> media_type_for_extension(std::string_view path) {
  auto dot = path.rfind('.');
  // Takes what follows the last dot, so "a.min.js" gives "js". Without a dot the whole path is the
  // key, and a path that is just "json" finds its type. A trailing dot gives an empty key, which
  // no entry has.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [extension, type] : kExtensionTypes)
    if (extension == ext) return type;
  return std::nullopt;
}

// Content outranks the name: a PNG called "a.txt" is "image/png". A path ending in ".svg" skips
// sniffing and always gets its type from the table. A "text/plain" from sniffing is dropped rather
// than remembered, so a byte-order mark in "data.csv" leads to "text/csv", but with an extension
// outside the table the result is the fallback.
std::string select_media_type(std::span<const std::uint8_t> head, std::string_view path,
                              std::string_view fallback) {
  // 1. SVG is text that could look like anything; its extension decides.
  if (!path.ends_with(".svg")) {
    // 2. A recognised signature decides, unless it only says "text/plain".
    if (auto sniffed = sniff_media_type(head); sniffed && *sniffed != "text/plain")
      return std::string(*sniffed);
  }
  // 3. The extension table, then the fallback.
  if (auto type = media_type_for_extension(path)) return std::string(*type);
  return std::string(fallback);
}

// An exact comparison, so a type with parameters or upper-case letters gives false. The signature
// table reports this family only as "image/heif"; the other three names cover types that come from
// elsewhere. AVIF uses the same box layout but does not count here.
bool is_heif_media_type(std::string_view type) {
  return type == "image/heif" || type == "image/heic" || type == "image/heif-sequence" ||
         type == "image/heic-sequence";
}

}  // namespace quorvex
