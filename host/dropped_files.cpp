/*
 * Lets the page read dropped files without being given their paths. add_drop stores each regular
 * file's path under a random token and hands out a URL ending in that token; respond_drop_request
 * passes a requested URL to take, which gives the path back once, and answers with the file's
 * bytes or a converted picture. The entries are shared by add_drop and take under one mutex, and
 * an entry is gone once taken or expired.
 */
#include "dropped_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "config.h"
#include "converted_pictures.h"

namespace quorvex {

namespace {

// Keys must be lower case, as the lookup lowers the file's extension before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"mp4", "video/mp4"},
    {"m4v", "video/x-m4v"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"ogv", "video/ogg"},
    {"avi", "video/x-msvideo"},
    {"txt", "text/plain"},
    {"pdf", "application/pdf"},
}};

std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from what
  // it already has.
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (auto b : bytes) {
    // High half first: the byte 0xAF becomes "af", so 16 bytes give 32 digits.
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only the text after the last dot counts, with ASCII capitals lowered: "Trip.JPG" gives
// image/jpeg. No dot, a trailing dot or an unlisted extension gives an empty type.
std::string_view media_type_for_file_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "";
  std::string ext;
  for (char c : name.substr(dot + 1)) ext.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const auto& [extension, type] : kTypes)
    if (extension == ext) return type;
  return "";
}

std::vector<DroppedFile> DropRegistry::add_drop(const std::vector<std::string>& paths) {
  std::vector<DroppedFile> files;
  std::lock_guard lock(mutex_);
  const auto expires = now_() + kLifetime;
  for (const std::string& path : paths) {
    struct stat st {};
    // Folders, special files and paths that cannot be examined are skipped, so the result can be
    // shorter than the list dropped.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string token = random_token();
    DroppedFile file;
    file.name = std::string(last_component(path));
    file.type = std::string(media_type_for_file_name(file.name));
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.url = std::string(kDropScheme) + "://localhost/" + token;
    entries_[token] = {path, expires};
    files.push_back(std::move(file));
  }
  return files;
}

std::optional<std::string> DropRegistry::take(std::string_view url) {
  // Cuts the query and fragment, so "/ab12?x#y" yields the token "ab12"; without either, the whole
  // URL is kept.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view token = last_component(url);
  std::lock_guard lock(mutex_);
  const auto now = now_();
  // Runs before the lookup, so an expired token is not found; one expiring exactly now counts as
  // expired.
  std::erase_if(entries_, [&](const auto& e) { return e.second.expires <= now; });
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  std::string path = std::move(it->second.path);
  entries_.erase(it);
  return path;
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
  // This uses up the token even if opening the file then fails: a second request for the URL gets
  // 404.
  auto path = registry.take(request.url);
  if (!path) return not_found();
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return not_found();
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  // Checks the opened descriptor, not the path, which may name something else since the drop; the
  // size sent also comes from here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
  response.status = 200;
  // A HEIF picture comes converted, typed as what it became (the page's File takes that type).
  if (auto picture = picture_for_web_view(fd, *path)) {
    response.add_header("Content-Type", picture->type);
    // The pointer refers to the bytes but shares ownership of the whole picture, keeping it alive
    // without a copy.
    response.body.emplace_back(SharedBytes{std::shared_ptr<const Bytes>(picture, &picture->bytes),
                                           0, picture->bytes.size()});
    return response;
  }
  response.add_header("Content-Type", "application/octet-stream");
  response.body.emplace_back(FileRegion{file, 0, static_cast<std::uint64_t>(st.st_size)});
  return response;
}

}  // namespace quorvex
