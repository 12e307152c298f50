/*
 * Keeps which videos were dropped and which one each window has chosen, and ties each to a device
 * and inode. remember_drop and describe_video record that identity, select stores a window's
 * choice, and open_video compares the identity with the file it opens. One mutex guards the drops,
 * the choices and the listener; the disk is read outside it.
 */
#include "video_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media_extensions.h"
#include "support/paths.h"

namespace quorvex {

std::string unreadable_video(const std::string& path, int error_number) {
  return "The video " + path + " cannot be read: " + std::strerror(error_number) + ".";
}

bool has_video_extension(const std::string& path) {
  const MediaExtension* known = media_extension_of(path);
  return known && known->editor == EditorMedia::video;
}

void VideoSources::remember_drop(const std::vector<std::string>& paths) {
  std::vector<std::pair<VideoSource, std::uint64_t>> found;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({{path, std::string(last_component(path)), st.st_dev, st.st_ino},
                     static_cast<std::uint64_t>(st.st_size)});
  }
  // Taken only after the disk was read, so a slow stat does not hold up find_dropped or selected.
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
    listener = listener_;
  }
  // Called on a copy and after unlocking: a listener that calls selected() would otherwise wait
  // for a mutex its own thread holds.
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
  int fd = resolved.open(O_RDONLY);
  if (fd < 0) return fail(unreadable_video(shown, errno));
  OpenFile file(fd);
  struct stat st {};
  // Asked of the open descriptor, not the path, so the identity recorded is that of the file that
  // did open.
  if (::fstat(fd, &st) != 0) return fail(unreadable_video(shown, errno));
  if (!S_ISREG(st.st_mode)) return fail(unreadable_video(shown, EINVAL));
  // The path is the resolved one, which open_video opens again; the name comes from the path the
  // page gave.
  return VideoSource{resolved.judged(), std::string(last_component(shown)), st.st_dev, st.st_ino};
}

Result<std::shared_ptr<OpenFile>> open_video(const VideoSource& source) {
  // The descriptor is what gets encoded; it must be the very file that was chosen.
  int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(unreadable_video(source.path, errno));
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(unreadable_video(source.path, errno));
  // A new file renamed over the chosen path has another inode and is refused, even with the same
  // name and size.
  if (!S_ISREG(st.st_mode) || st.st_dev != source.device || st.st_ino != source.inode)
    return fail("The video " + source.path + " has changed since it was chosen.");
  return file;
}

}  // namespace quorvex
