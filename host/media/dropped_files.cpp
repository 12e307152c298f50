#include "media/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/config.h"
#include "media/converted_pictures.h"
#include "media/media_extensions.h"
#include "support/paths.h"
#include "support/random.h"
#include "support/regular_file.h"

namespace quorvex {

namespace {

constexpr std::size_t kTokenBytes = 16;

}  // namespace

std::string_view media_type_for_file_name(std::string_view name) {
  const MediaExtension* known = media_extension_of(name);
  return known ? known->type : std::string_view();
}

std::vector<DroppedFile> DropRegistry::add_drop(const std::vector<std::string>& paths) {
  std::vector<DroppedFile> files;
  std::lock_guard lock(mutex_);
  const auto expires = now_() + kLifetime;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Without a secret the file gets no URL: a guessable one would let any page read it.
    auto token = random_hex(kTokenBytes);
    if (!token) continue;
    DroppedFile file;
    file.name = std::string(last_component(path));
    file.type = std::string(media_type_for_file_name(file.name));
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.url = std::string(kDropScheme) + "://localhost/" + *token;
    entries_[*token] = {path, st.st_dev, st.st_ino, expires};
    files.push_back(std::move(file));
    // The page fetches a dropped file at once: one the web view cannot decode is converted
    // from now on.
    convert_ahead(path);
  }
  return files;
}

std::optional<DropRegistry::Entry> DropRegistry::take(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view token = last_component(url);
  std::lock_guard lock(mutex_);
  const auto now = now_();
  std::erase_if(entries_, [&](const auto& e) { return e.second.expires <= now; });
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

Response respond_drop_request(DropRegistry& registry, const Request& request) {
  Response response;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  auto not_found = [&] {
    response.status = 404;
    response.add_header("Content-Type", "text/plain");
    response.set_body("not found");
    return response;
  };
  auto dropped = registry.take(request.url);
  if (!dropped) return not_found();
  // Another file put in the dropped one's place (a FIFO above all, which would hold the worker
  // until a writer came) is not what the user dropped.
  RegularFile opened = open_regular_at(AT_FDCWD, dropped->path.c_str(), O_RDONLY);
  if (!opened || opened.status.st_dev != dropped->device || opened.status.st_ino != dropped->inode)
    return not_found();
  auto file = std::make_shared<OpenFile>(opened.fd.release());
  response.status = 200;
  // A HEIF picture comes converted, typed as what it became (the page's File takes that type).
  if (auto picture = picture_for_web_view(file->fd(), dropped->path)) {
    response.add_header("Content-Type", picture->type);
    response.body.emplace_back(SharedBytes{std::shared_ptr<const Bytes>(picture, &picture->bytes),
                                           0, picture->bytes.size()});
    return response;
  }
  response.add_header("Content-Type", "application/octet-stream");
  response.body.emplace_back(
      FileRegion{file, 0, static_cast<std::uint64_t>(opened.status.st_size)});
  return response;
}

}  // namespace quorvex
