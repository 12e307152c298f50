#include "converted_pictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "support/media_type.h"

namespace quorvex {

namespace {

// Reads the whole file behind `fd` from its start, up to `limit` bytes; nullopt when it is
// larger or cannot be read.
std::optional<Bytes> read_whole(int fd, std::uint64_t size, std::uint64_t limit) {
  if (size > limit) return std::nullopt;
  Bytes data(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // shrank meanwhile: decode what is there
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return data;
}

struct ConvertJob {
  int fd;
  std::uint64_t size;
  const HeifLimits* limits;
};

ConvertedPictureCache::Picture convert_job(void* context) {
  const auto& job = *static_cast<ConvertJob*>(context);
  try {
    auto data = read_whole(job.fd, job.size, job.limits->max_file_bytes);
    if (!data) return nullptr;
    auto picture = convert_heif(*data, *job.limits);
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
  }
  Picture picture = convert(context);
  std::lock_guard lock(mutex_);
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

ConvertedPictureCache& shared_picture_cache() {
  static ConvertedPictureCache cache;
  return cache;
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
        std::string(path), static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_size),
        std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    ConvertJob job{fd, key.size, &limits};
    return cache.get_or_convert(key, convert_job, &job);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<const ConvertedPicture> picture_for_web_view(int fd, std::string_view path) {
  // Every HEIF signature lies in the first box; a little more than it is plenty.
  std::uint8_t head[64];
  ssize_t n;
  do n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return nullptr;
  try {
    const std::string type =
        select_media_type(std::span(head, static_cast<std::size_t>(n)), path, "");
    return picture_for_web_view(fd, path, type);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace quorvex
