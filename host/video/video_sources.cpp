/*
 * Keeps which videos were dropped and which one each window has chosen, and opens a chosen one for
 * export. A source carries its device and inode numbers from the moment it is dropped or
 * described; open_video compares them with the file it opens later, so a path that now leads
 * elsewhere is refused. One mutex guards the drops, the choices and the listener.
 */
#include "video/video_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/media_extensions.h"
#include "support/paths.h"
#include "support/regular_file.h"

namespace quorvex {

std::string unreadable_video(const std::string& path, int error_number) {
  return "The video " + path + " cannot be read: " + std::strerror(error_number) + ".";
}

std::string not_a_video_file(const std::string& path) {
  return "The video " + path + " cannot be read: it is not a regular file.";
}

bool has_video_extension(const std::string& path) {
  // An extension without an entry gives null and counts as no video.
  const MediaExtension* known = media_extension_of(path);
  return known && known->editor == EditorMedia::video;
}

void VideoSources::remember_drop(const std::vector<std::string>& paths) {
  std::vector<std::pair<VideoSource, std::uint64_t>> found;
  for (const std::string& path : paths) {
    struct stat st {};
    // Follows links, so a dropped link is recorded with the identity of the file it leads to.
    // Paths that fail here, and folders, are left out without an error. The disk is read before
    // the lock is taken, so a slow one does not hold up other callers.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({{path, std::string(last_component(path)), st.st_dev, st.st_ino},
                     static_cast<std::uint64_t>(st.st_size)});
  }
  std::lock_guard lock(mutex_);
  for (auto& entry : found) dropped_.push_back(std::move(entry));
}

std::optional<VideoSource> VideoSources::find_dropped(const std::string& name,
                                                      std::uint64_t size) const {
  std::lock_guard lock(mutex_);
  // The latest drop of that file counts.
  const auto found = std::find_if(dropped_.rbegin(), dropped_.rend(), [&](const auto& entry) {
    return entry.first.name == name && entry.second == size;
  });
  if (found == dropped_.rend()) return std::nullopt;
  return found->first;
}

void VideoSources::select(const std::string& window, std::optional<VideoSource> source) {
  std::function<void(const std::string&, bool)> listener;
  const bool has = source.has_value();
  {
    std::lock_guard lock(mutex_);
    if (source)
      selected_[window] = std::move(*source);
    else
      selected_.erase(window);
    // Copied under the lock but called after it is released, so a listener can call back into this
    // object without meeting the held mutex.
    listener = listener_;
  }
  if (listener) listener(window, has);
}

std::optional<VideoSource> VideoSources::selected(const std::string& window) const {
  std::lock_guard lock(mutex_);
  auto it = selected_.find(window);
  if (it == selected_.end()) return std::nullopt;
  return it->second;
}

void VideoSources::set_listener(std::function<void(const std::string&, bool)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

Result<VideoSource> describe_video(const ResolvedPath& resolved, const std::string& shown) {
  // A FIFO named like a video would otherwise hold the worker until some writer opened it.
  const RegularFile file = open_regular(resolved, O_RDONLY);
  // Asked before the general failure, so that a folder or FIFO gets its own message instead of one
  // built from an error number.
  if (file.wrong_type()) return fail(not_a_video_file(shown));
  if (!file) return fail(unreadable_video(shown, file.error));
  // The path is where the file really lies, while the name comes from the path as shown: for a
  // link, the user keeps seeing the link's name.
  return VideoSource{resolved.judged(), std::string(last_component(shown)), file.status.st_dev,
                     file.status.st_ino};
}

Result<std::shared_ptr<OpenFile>> open_video(const VideoSource& source) {
  // The descriptor is what gets encoded; it must be the very file that was chosen (and a FIFO
  // put in its place is refused without waiting for a writer).
  RegularFile file = open_regular_at(AT_FDCWD, source.path.c_str(), O_RDONLY);
  if (!file && !file.wrong_type()) return fail(unreadable_video(source.path, file.error));
  // Only regular files become sources, so another type here means the path was replaced, just as a
  // different device or inode does.
  if (!file || file.status.st_dev != source.device || file.status.st_ino != source.inode)
    return fail("The video " + source.path + " has changed since it was chosen.");
  return std::make_shared<OpenFile>(file.fd.release());
}

}  // namespace quorvex
