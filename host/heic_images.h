#pragma once
// HEIC/HEIF pictures, the default photo format of phone cameras, which the web view cannot
// decode. The host decodes them with libheif and serves a picture the web view decodes quickly
// and without loss instead: a PNG at zlib's fastest level, cheap to make and to decode (see
// kServedPngLevel for the measurement). Everything here blocks: call it off the user-interface
// thread.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "support/http.h"

namespace quorvex {

// A decoded picture, re-encoded for the web view.
struct ConvertedPicture {
  std::string type;  // the media type of `bytes`
  Bytes bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct HeifLimits {
  // The largest file read whole for decoding.
  std::uint64_t max_file_bytes = 256ull << 20;
  // The most pixels decoded: a 48-megapixel phone photo and some room, so that a file that
  // claims a huge picture cannot make the host allocate gigabytes.
  std::uint64_t max_pixels = 64ull << 20;
};

// Whether a media type, sniffed or from an extension, names a HEIF picture.
bool is_heif_media_type(std::string_view type);

// Decodes the primary picture of a HEIF file, with the transforms of the file applied (rotation,
// mirror, crop), into a PNG: RGB, or RGBA when the picture has an alpha channel, with the
// file's ICC profile when it carries one. nullopt when the bytes do not decode or memory runs
// out; never throws.
std::optional<ConvertedPicture> convert_heif(std::span<const std::uint8_t> file,
                                             const HeifLimits& limits = {});

// Encodes 8-bit RGB (3 channels) or RGBA (4 channels) rows as a PNG, every row unfiltered, the
// pixel data deflated at zlib `level` (0: stored, written without zlib's machinery). `stride`
// is the distance between rows in bytes. Throws std::bad_alloc when memory runs out.
Bytes encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, int channels, std::span<const std::uint8_t> icc = {},
                 int level = 0);

// A few converted pictures, so that loading the same file again (the export loads the picture
// the preview showed) does not decode it again. An entry counts only for the file as it was:
// same path, identity, size and modification time. Several requests for one file that arrive
// while it is being converted wait for that one conversion.
class ConvertedPictureCache {
 public:
  struct Key {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    auto tie() const { return std::tie(path, device, inode, size, mtime_ns); }
    bool operator<(const Key& other) const { return tie() < other.tie(); }
    bool operator==(const Key& other) const { return tie() == other.tie(); }
  };
  using Picture = std::shared_ptr<const ConvertedPicture>;
  using Convert = Picture (*)(void* context);

  explicit ConvertedPictureCache(std::size_t max_entries = 4,
                                 std::uint64_t max_bytes = 256ull << 20)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The cached picture for `key`, or the result of `convert(context)`, kept when not null.
  // `convert` must not throw.
  Picture get_or_convert(const Key& key, Convert convert, void* context);

  std::size_t size() const;
  // Conversions run so far (cache misses), for tests.
  std::uint64_t conversions() const;

 private:
  struct Pending;
  void insert_locked(const Key& key, Picture picture);

  const std::size_t max_entries_;
  const std::uint64_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<std::pair<Key, Picture>> entries_;  // most recently used first
  std::uint64_t bytes_ = 0;
  std::uint64_t conversions_ = 0;
  std::map<Key, std::shared_ptr<Pending>> pending_;
};

// The cache that the local-media handler and the drop layer share.
ConvertedPictureCache& shared_picture_cache();

// For a file already opened as `fd` whose type is `type`: when that type is a HEIF picture that
// decodes, the picture to serve in its place; null otherwise (serve the file as it is). Reads
// the file through `fd` only; `path` just names the cache entry.
std::shared_ptr<const ConvertedPicture> picture_for_web_view(
    int fd, std::string_view path, std::string_view type,
    ConvertedPictureCache& cache = shared_picture_cache(), const HeifLimits& limits = {});

// The same for a file whose type is not known yet: sniffed from its first bytes, then its name.
std::shared_ptr<const ConvertedPicture> picture_for_web_view(int fd, std::string_view path);

}  // namespace quorvex
