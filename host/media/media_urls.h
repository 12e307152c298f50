#pragma once
// Local media URLs: asset://localhost/<encodeURIComponent(absolute path)>. The handler answers
// a request for one from the file system, inside the local-media scope, with ranges for video.
// It blocks on the disk: callers run it off the user-interface thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/scopes.h"
#include "support/http.h"

namespace quorvex {

inline constexpr std::string_view kMediaScheme = "asset";
// The most a request reads to choose the media type.
inline constexpr std::size_t kSniffWindow = 8192;
// The longest range answered: a longer one is cut to this many bytes.
inline constexpr std::uint64_t kMaxRangeLength = 1'024'000;
// Random bytes in a multipart boundary.
inline constexpr std::size_t kBoundaryBytes = 30;

// The file path a local-media URL names: its path without the leading "/", percent-decoded,
// invalid UTF-8 replaced by U+FFFD. Host, query and fragment play no part.
std::string media_path_from_url(std::string_view url);

struct MediaAnswerOptions {
  // Whether a request for one range is cut to kMaxRangeLength too. The loopback relay turns
  // this off: the web view's media player reads a video with open-ended ranges ("bytes=N-") and
  // stalls when a seek meets an answer that ends before the file does. Several ranges are
  // always cut.
  bool cap_single_range = true;
};

// Answers one request for a local-media URL (request.url). A null scope allows nothing.
// File bodies come back as regions of the file opened for this request, never read whole.
Response respond_media_request(const Request& request, const LocalMediaScope* scope,
                               MediaAnswerOptions options = {});

}  // namespace quorvex
