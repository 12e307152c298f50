#pragma once
// Pictures the web view cannot decode (HEIC/HEIF), served converted: the one call the
// local-media handler and the drop layer make once they have opened a file, and the small cache
// that keeps a second load of the same file (the export loads the picture the preview showed)
// from decoding it again. Everything here blocks: call it off the user-interface thread.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "pictures/heic_images.h"

namespace quorvex {

// A few converted pictures, bounded in number and bytes. An entry counts only for the file as it
// was: same path, identity, size, modification time and status-change time (which an edit in
// place changes even when it sets the modification time back). Several requests for one file
// that arrive while it is being converted wait for that one conversion; conversions of
// different files run a few at a time (one per core), the others wait their turn.
class ConvertedPictureCache {
 public:
  struct Key {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    auto tie() const { return std::tie(path, device, inode, size, mtime_ns, ctime_ns); }
    bool operator<(const Key& other) const { return tie() < other.tie(); }
    bool operator==(const Key& other) const { return tie() == other.tie(); }
  };
  using Picture = std::shared_ptr<const ConvertedPicture>;
  using Convert = Picture (*)(void* context);

  // `max_running`: the most conversions at once; 0 for one per core.
  explicit ConvertedPictureCache(std::size_t max_entries = 4,
                                 std::uint64_t max_bytes = 256ull << 20, unsigned max_running = 0);

  // The cached picture for `key`, or the result of `convert(context)`, kept when not null.
  // `convert` must not throw.
  Picture get_or_convert(const Key& key, Convert convert, void* context);

  std::size_t size() const;
  // Conversions run so far (cache misses), for tests.
  std::uint64_t conversions() const;
  // Conversions waiting for their turn, for tests.
  std::size_t waiting() const;

 private:
  struct Pending;
  void insert_locked(const Key& key, const Picture& picture);

  const std::size_t max_entries_;
  const std::uint64_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<std::pair<Key, Picture>> entries_;  // most recently used first
  std::uint64_t bytes_ = 0;
  std::uint64_t conversions_ = 0;
  std::map<Key, std::shared_ptr<Pending>> pending_;
  // Each conversion holds a decoded picture and its encoding (hundreds of megabytes for a large
  // photo) and all of a core: a burst of requests takes turns instead of all at once.
  const unsigned max_running_;
  unsigned running_ = 0;
  std::size_t waiting_ = 0;
  std::condition_variable turn_;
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

// Starts converting the file at `path` into the cache on a thread of its own, when its
// name says it is a picture the web view cannot decode: a path the user just picked, dropped or
// opened is asked for by the page moments later, and that request then finds the picture ready,
// or waits for the conversion under way instead of starting its own. Returns at once: true when
// the file was taken for conversion. The path must name the file as the page's request will
// (the cache knows files by path). A few files wait at most; older ones are then left to their
// own requests.
bool convert_ahead(std::string_view path,
                   ConvertedPictureCache& cache = shared_picture_cache()) noexcept;

}  // namespace quorvex
