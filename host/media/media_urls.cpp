#include "media/media_urls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <system_error>

#include "app/config.h"
#include "media/converted_pictures.h"
#include "support/byte_ranges.h"
#include "support/fd_io.h"
#include "support/media_type.h"
#include "support/paths.h"
#include "support/percent.h"
#include "support/random.h"
#include "support/regular_file.h"
#include "support/resolved_path.h"
#include "support/utf8.h"

namespace quorvex {

namespace {

std::string fresh_boundary() {
  std::array<std::uint8_t, kBoundaryBytes> bytes{};
  if (!fill_random(bytes)) {
    std::random_device device;  // backed by the same kernel source when getrandom is missing
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return format_boundary(bytes);
}

Response empty_answer(int status) {
  Response response;
  response.status = status;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  return response;
}

// The answer to a failed open, seek or read: missing → 404, refused → 403, anything else → 500
// with the system's own description.
Response file_error_answer(int error) {
  if (error == ENOENT) return empty_answer(404);
  if (error == EACCES || error == EPERM) return empty_answer(403);
  Response response = empty_answer(500);
  response.add_header("Content-Type", "text/plain");
  response.set_body(std::generic_category().message(error));
  return response;
}

Response not_regular_answer() {
  Response response = empty_answer(500);
  response.add_header("Content-Type", "text/plain");
  response.set_body("not a regular file");
  return response;
}

// Reads up to `wanted` bytes from the start; fewer only at the end of the file.
bool read_head(int fd, std::size_t wanted, Bytes& out, int& error) {
  out.resize(wanted);
  const ReadCount got = read_fully(fd, out.data(), wanted, 0);
  if (got.error) {
    error = got.error;
    return false;
  }
  out.resize(got.bytes);
  return true;
}

// Where an answer's bytes come from: the opened file, whose first bytes are already read, or
// the picture it was converted to, shared with the cache that holds it.
struct Source {
  std::shared_ptr<OpenFile> file;
  Bytes head;
  std::shared_ptr<const Bytes> converted;

  // A stretch of it as a body piece: from memory when it lies there, else from the file.
  BodyPiece piece(std::uint64_t offset, std::uint64_t length) const {
    if (converted) return SharedBytes{converted, offset, length};
    if (offset + length <= head.size())
      return Bytes(head.begin() + static_cast<std::ptrdiff_t>(offset),
                   head.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return FileRegion{file, offset, length};
  }
};

Response range_answer(Response response, std::string_view range_value, const Source& source,
                      std::uint64_t size, const std::string& type,
                      const MediaAnswerOptions& options) {
  // 1. Ranges are offered and their header made readable to the page.
  response.add_header("accept-ranges", "bytes");
  response.add_header("access-control-expose-headers", "content-range");

  // 2. A malformed value, or one whose every item lies past the end, cannot be satisfied.
  //    NOTE: so does a value with no item at all ("bytes=" alone): it asks for nothing that
  //    could be answered, and serving the whole file instead would ignore a range request.
  auto ranges = parse_byte_ranges(range_value, size);
  if (!ranges || ranges->empty()) {
    Response refused;
    refused.status = 416;
    refused.add_header("content-range", "bytes */" + std::to_string(size));
    return refused;
  }

  // 3. No range is longer than the largest answered.
  if (ranges->size() > 1 || options.cap_single_range) cap_byte_ranges(*ranges, kMaxRangeLength);
  response.status = 206;

  // 4. One range: its bytes, with their place in the file.
  if (ranges->size() == 1) {
    const ByteRange& r = ranges->front();
    response.add_header("content-range", "bytes " + std::to_string(r.first) + "-" +
                                             std::to_string(r.last) + "/" + std::to_string(size));
    response.add_header("content-length", std::to_string(r.length()));
    response.body.push_back(source.piece(r.first, r.length()));
    return response;
  }

  // 5. Several ranges: a multipart body under a fresh boundary, which replaces the file's type.
  const std::string boundary = fresh_boundary();
  for (auto& h : response.headers)
    if (iequals(h.name, "Content-Type")) h.value = "multipart/byteranges; boundary=" + boundary;
  for (auto& segment : layout_multipart_byteranges(*ranges, size, type, boundary)) {
    if (auto* text = std::get_if<std::string>(&segment))
      response.body.emplace_back(Bytes(text->begin(), text->end()));
    else {
      const auto& r = std::get<ByteRange>(segment);
      response.body.push_back(source.piece(r.first, r.length()));
    }
  }
  return response;
}

}  // namespace

std::string media_path_from_url(std::string_view url) {
  // The path runs from the first "/" after the authority up to a query or fragment.
  std::string_view rest = url;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return to_utf8_lossy(percent_decode(rest));
}

Response respond_media_request(const Request& request, const LocalMediaScope* scope,
                               MediaAnswerOptions options) {
  // 1. The file path the URL names.
  const std::string path = media_path_from_url(request.url);

  // 2. A path that climbs out of a folder is refused, whatever the scope says. So is one with
  //    a NUL byte: the system would read it as a shorter path than the one checked.
  if (has_dot_dot_component(path) || path.find('\0') != std::string::npos) return empty_answer(403);

  // 3. Only what the scope allows is served, whether it exists or not. The scope judges
  //    where the path's links end, and that very file is what gets opened: the folder that
  //    holds it stays open from the judgement to the open, and a link that takes the file's
  //    place meanwhile is refused rather than followed. A path that does not resolve is
  //    judged as written.
  if (!scope) return empty_answer(403);
  Resolution resolution = resolve_path(path);
  const std::string judged =
      normalize_path(resolution.path ? resolution.path->judged() : std::string_view(path));
  //    A file given from outside is served by the name it was given, while that name leads
  //    to it.
  if (!scope->matches_judged(judged) &&
      !(resolution.path && scope->admits_given(path, *resolution.path)))
    return empty_answer(403);
  if (!resolution.path) return file_error_answer(resolution.error);

  // 4. Open the file anew and find its length. Only a regular file is served: the open does
  //    not wait (a FIFO in the scope would hold the worker until some writer opened it), and
  //    a FIFO, device or socket is refused (a device can stream without end).
  RegularFile opened = open_regular(*resolution.path, O_RDONLY);
  if (opened.wrong_type())
    return S_ISDIR(opened.status.st_mode) ? file_error_answer(EISDIR) : not_regular_answer();
  if (!opened) return file_error_answer(opened.error == ELOOP ? EACCES : opened.error);
  const int fd = opened.fd.get();
  Source source;
  source.file = std::make_shared<OpenFile>(opened.fd.release());
  std::uint64_t size = static_cast<std::uint64_t>(opened.status.st_size);
  //    Then read the start of it for the type.
  Bytes& head = source.head;
  int error = 0;
  if (!read_head(fd, static_cast<std::size_t>(std::min<std::uint64_t>(size, kSniffWindow)), head,
                 error))
    return file_error_answer(error);
  // A file that shrank since its length was taken ends where reading ended.
  if (head.size() < kSniffWindow && head.size() < size) size = head.size();

  // 5. The type: signature, then extension, then "text/html".
  std::string type = select_media_type(head, path, "text/html");
  //    A HEIF picture, which the web view cannot decode, is answered by the same picture in a
  //    format it can; the length and any ranges then count in the converted bytes.
  if (auto picture = picture_for_web_view(fd, path, type)) {
    type = picture->type;
    source.converted = std::shared_ptr<const Bytes>(picture, &picture->bytes);
    size = picture->bytes.size();
  }
  Response response = empty_answer(200);
  response.add_header("Content-Type", type);

  // 6. A readable "Range" asks for parts of the file (any byte but visible ASCII, spaces and
  //    tabs makes it unreadable, as if absent).
  if (auto range = request.header("Range"); range && is_plain_header_value(*range))
    return range_answer(std::move(response), *range, source, size, type, options);

  // 7. Otherwise the whole file: its length, and for all but HEAD its bytes.
  response.add_header("content-length", std::to_string(size));
  if (request.method == "HEAD") return response;
  if (!source.converted && size <= head.size())
    response.body.emplace_back(std::move(head));
  else
    response.body.push_back(source.piece(0, size));
  return response;
}

}  // namespace quorvex
