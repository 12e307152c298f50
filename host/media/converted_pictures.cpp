#include "media/converted_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <thread>

#include "media/media_extensions.h"
#include "process/decoder_jobs.h"
#include "support/fd_io.h"
#include "support/media_type.h"
#include "support/resolved_path.h"

namespace quorvex {

namespace {

// A file's media type from its first bytes, then its name; nullopt when it cannot be read.
std::optional<std::string> sniffed_type(int fd, std::string_view path) {
  // Every HEIF signature lies in the first box; a little more than it is plenty.
  std::uint8_t head[64];
  const ReadCount got = read_fully(fd, head, sizeof head, 0);
  if (got.error) return std::nullopt;
  return select_media_type(std::span(head, got.bytes), path, "");
}

struct ConvertJob {
  int fd;
  std::uint64_t size;
  const HeifLimits* limits;
};

ConvertedPictureCache::Picture convert_job(void* context) {
  const auto& job = *static_cast<ConvertJob*>(context);
  try {
    // The file's bytes are read and decoded by the confined helper only.
    if (job.size > job.limits->max_file_bytes) return nullptr;
    auto picture = convert_picture_in_decoder(job.fd);
    if (!picture) return nullptr;
    return std::make_shared<const ConvertedPicture>(std::move(*picture));
  } catch (...) {  // out of memory: served as it is, like any picture the web view cannot show
    return nullptr;
  }
}

}  // namespace

struct ConvertedPictureCache::Pending {
  std::shared_future<Picture> result;
};

ConvertedPictureCache::ConvertedPictureCache(std::size_t max_entries, std::uint64_t max_bytes,
                                             unsigned max_running)
    : max_entries_(max_entries),
      max_bytes_(max_bytes),
      max_running_(max_running ? max_running : std::max(1u, std::thread::hardware_concurrency())) {}

ConvertedPictureCache::Picture ConvertedPictureCache::get_or_convert(const Key& key,
                                                                     Convert convert,
                                                                     void* context) {
  std::promise<Picture> promise;
  {
    std::unique_lock lock(mutex_);
    // 1. A picture made from the file as it is now.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return it->second;
      }
    }
    // 2. A conversion of it under way: wait for its result (no lock held meanwhile).
    if (auto it = pending_.find(key); it != pending_.end()) {
      auto result = it->second->result;
      lock.unlock();
      return result.get();
    }
    // 3. Otherwise this request converts, and others wait for it.
    auto pending = std::make_shared<Pending>();
    pending->result = promise.get_future().share();
    pending_[key] = pending;
    ++conversions_;
    // 4. Its turn among the conversions of other files.
    ++waiting_;
    turn_.wait(lock, [&] { return running_ < max_running_; });
    --waiting_;
    ++running_;
  }
  Picture picture = convert(context);
  std::lock_guard lock(mutex_);
  --running_;
  turn_.notify_one();
  pending_.erase(key);
  if (picture) insert_locked(key, picture);
  promise.set_value(picture);
  return picture;
}

void ConvertedPictureCache::insert_locked(const Key& key, const Picture& picture) {
  // A picture larger than the whole budget is served but not kept.
  if (picture->bytes.size() > max_bytes_ || max_entries_ == 0) return;
  // Older versions of the same file will never be asked for again.
  std::erase_if(entries_, [&](const auto& e) {
    if (e.first.path != key.path) return false;
    bytes_ -= e.second->bytes.size();
    return true;
  });
  entries_.emplace_front(key, picture);
  bytes_ += picture->bytes.size();
  while (entries_.size() > max_entries_ || bytes_ > max_bytes_) {
    bytes_ -= entries_.back().second->bytes.size();
    entries_.pop_back();
  }
}

std::size_t ConvertedPictureCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::uint64_t ConvertedPictureCache::conversions() const {
  std::lock_guard lock(mutex_);
  return conversions_;
}

std::size_t ConvertedPictureCache::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

ConvertedPictureCache& shared_picture_cache() {
  // Never destroyed: a conversion started ahead may still run while the process ends.
  static auto* cache = new ConvertedPictureCache;
  return *cache;
}

std::shared_ptr<const ConvertedPicture> picture_for_web_view(int fd, std::string_view path,
                                                             std::string_view type,
                                                             ConvertedPictureCache& cache,
                                                             const HeifLimits& limits) {
  if (!is_heif_media_type(type)) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  try {
    ConvertedPictureCache::Key key{
        std::string(path),
        static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::uint64_t>(status.st_size),
        std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
        std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec};
    ConvertJob job{fd, key.size, &limits};
    return cache.get_or_convert(key, convert_job, &job);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<const ConvertedPicture> picture_for_web_view(int fd, std::string_view path) {
  try {
    const auto type = sniffed_type(fd, path);
    return type ? picture_for_web_view(fd, path, *type) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Files waiting to be converted ahead, oldest first, and whether a thread is taking them.
struct AheadQueue {
  struct File {
    std::string path;
    ConvertedPictureCache* cache = nullptr;
    bool operator==(const File&) const = default;
  };
  std::mutex mutex;
  std::deque<File> files;
  bool draining = false;
};
constexpr std::size_t kMaxWaitingAhead = 2;

AheadQueue& ahead_queue() {
  // Never destroyed, for the same reason as the cache.
  static auto* queue = new AheadQueue;
  return *queue;
}

// Opens the file as the local-media handler does (where its links end, never a FIFO that could
// hold the thread) and converts it into the cache.
void convert_one_ahead(const AheadQueue::File& file) {
  const Resolution resolution = resolve_path(file.path);
  if (!resolution.path) return;
  const UniqueFd fd(resolution.path->open(O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (!fd) return;
  if (const auto type = sniffed_type(fd.get(), file.path))
    (void)picture_for_web_view(fd.get(), file.path, *type, *file.cache);
}

void drain_ahead_queue() {
  AheadQueue& queue = ahead_queue();
  for (;;) {
    AheadQueue::File file;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.files.empty()) {
        queue.draining = false;
        return;
      }
      file = std::move(queue.files.front());
      queue.files.pop_front();
    }
    try {
      convert_one_ahead(file);
    } catch (...) {  // out of memory: the page's own request tries again
    }
  }
}

}  // namespace

bool convert_ahead(std::string_view path, ConvertedPictureCache& cache) noexcept {
  try {
    const MediaExtension* known = media_extension_of(path);
    if (!known || !is_heif_media_type(known->type)) return false;
    AheadQueue& queue = ahead_queue();
    AheadQueue::File file{std::string(path), &cache};
    std::lock_guard lock(queue.mutex);
    if (std::find(queue.files.begin(), queue.files.end(), file) != queue.files.end()) return true;
    queue.files.push_back(std::move(file));
    if (queue.files.size() > kMaxWaitingAhead) queue.files.pop_front();
    if (!queue.draining) {
      std::thread(drain_ahead_queue).detach();
      queue.draining = true;
    }
    return true;
  } catch (...) {  // no memory or no thread: the page's request converts the file itself
    return false;
  }
}

}  // namespace quorvex
