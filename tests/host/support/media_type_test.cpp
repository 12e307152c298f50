#include "support/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvex {
namespace {

using namespace std::string_literals;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A file head that starts with `prefix`, padded so that no entry fails for want of bytes.
std::string head(std::string prefix, std::size_t at = 0) {
  std::string out(at, '\0');
  out += prefix;
  out.resize(512, '\0');
  return out;
}

std::string ftyp(std::string brand) {
  return head(
      "\0\0\0\x20"
      "ftyp"s +
      brand + "\0\0\0\0"s);
}

// The bytes a real file of each kind starts with, by the type it must be given.
struct SniffCase {
  std::string type;
  std::string bytes;
};

TEST(SniffMediaType, EveryTypeThePageReliesOn) {
  const SniffCase cases[] = {
      {"image/png", head("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s)},
      {"image/jpeg", head("\xFF\xD8\xFF\xE0\0\x10JFIF"s)},
      {"image/jpeg", head("\xFF\xD8\xFF\xE1\x12\x34"
                          "Exif"s)},
      {"image/webp", head("RIFF\x24\x10\0\0WEBPVP8 "s)},
      {"image/gif", head("GIF89a\x01\0\x01\0"s)},
      {"image/gif", head("GIF87a"s)},
      {"image/heif", ftyp("heic")},
      {"image/heif", ftyp("mif1")},
      {"video/mp4", ftyp("isom")},
      {"video/mp4", ftyp("mp42")},
      {"video/mp4", ftyp("avc1")},
      {"video/quicktime", ftyp("qt  ")},
      {"video/quicktime", head("\0\0\0\x08wide\0\0\0\0mdat"s)},
      {"video/x-m4v", ftyp("M4V ")},
      // The EBML header as ffmpeg writes it, with the document type after the version fields.
      {"video/webm",
       head("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
            "\x42\x82\x84webm\x42\x87\x81\x04"s)},
      {"video/x-matroska",
       head("\x1A\x45\xDF\xA3\xA3\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
            "\x42\x82\x88matroska"s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto sniffed = sniff_media_type(bytes_of(c.bytes));
    ASSERT_TRUE(sniffed.has_value());
    EXPECT_EQ(*sniffed, c.type);
  }
}

TEST(SniffMediaType, OtherFamilies) {
  const SniffCase cases[] = {
      {"application/pdf", head("%PDF-1.7")},
      {"application/zip", head("PK\x03\x04\x14\0"s)},
      {"application/epub+zip",
       head("PK\x03\x04"s).substr(0, 30) + head("mimetypeapplication/epub+zip").substr(0, 482)},
      {"application/gzip", head("\x1F\x8B\x08\0"s)},
      {"application/x-tar", head("ustar\0"
                                 "00"s,
                                 257)},
      {"application/x-executable", head("\x7F"
                                        "ELF\x02\x01\x01"s)},
      {"font/woff2", head("wOF2")},
      {"audio/mpeg", head("ID3\x04"s)},
      {"audio/ogg", head("OggS\0\x02"s)},
      {"audio/x-wav", head("RIFF\x24\0\0\0WAVEfmt "s)},
      {"video/x-msvideo", head("RIFF\x24\0\0\0"
                               "AVI LIST"s)},
      {"text/html", "  \r\n<!doctype html><html>"},
      {"text/html", "<HTML>"},
      {"text/html", "\t<script src=x>"},
      {"text/html", "<!-- note -->"},
      {"text/xml", head("<?xml version=\"1.0\"?>")},
      {"text/plain", head("\xEF\xBB\xBFhello"s)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto sniffed = sniff_media_type(bytes_of(c.bytes));
    ASSERT_TRUE(sniffed.has_value());
    EXPECT_EQ(*sniffed, c.type);
  }
}

TEST(SniffMediaType, RecognisesNothingInPlainOrShortBytes) {
  const std::string cases[] = {
      "",
      "hello world",
      "<htmlx>",            // a tag name must be followed by a space or ">"
      "<html",              // ... and that byte must be there
      "\x1A\x45\xDF\xA3"s,  // an EBML header too short to say what it holds
      "RIFF\0\0\0\0WEB"s,   // a WebP signature cut short
      "\0\0\0\x20"
      "fty"s,  // an ISO box cut short
      head("\0\0\0\x20"
           "abcdisom"s),  // a box, but not "ftyp"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c));
    EXPECT_FALSE(sniff_media_type(bytes_of(c)).has_value());
  }
}

struct SelectCase {
  std::string bytes;
  std::string path;
  std::string expected;
};

TEST(SelectMediaType, SignatureThenExtensionThenFallback) {
  const std::string png = head("\x89PNG\r\n\x1A\n"s);
  const SelectCase cases[] = {
      // The signature wins over the extension.
      {png, "/home/ann/photo.jpg", "image/png"},
      {png, "/home/ann/photo.mp4", "image/png"},
      // ... except for ".svg", where only the extension counts.
      {png, "/home/ann/logo.svg", "image/svg+xml"},
      {"<html>", "/x/page.svg", "image/svg+xml"},
      // "text/plain" from a signature leaves the choice to the extension.
      {head("\xEF\xBB\xBF"
            "a,b"s),
       "/x/table.csv", "text/csv"},
      {head("\xEF\xBB\xBF"
            "a,b"s),
       "/x/table.dat", "text/html"},
      // No signature: the extension table, compared case-sensitively, then the fallback.
      {"plain", "/x/clip.mp4", "video/mp4"},
      {"plain", "/x/clip.MP4", "text/html"},
      {"plain", "/x/data.json", "application/json"},
      {"plain", "/x/a.tar.bin", "application/octet-stream"},
      {"plain", "/x/noextension", "text/html"},
      {"plain", "css", "text/css"},  // no "." at all: the whole path is the extension
      // An unknown video signature with an unknown extension.
      {head("\0\0\0\x18zzzz\x01\x02"s), "/x/clip.mkv2", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(select_media_type(bytes_of(c.bytes), c.path, "text/html"), c.expected);
  }
}

}  // namespace
}  // namespace quorvex
