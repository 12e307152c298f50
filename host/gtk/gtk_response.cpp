#include "gtk/gtk_response.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvex {

namespace {

// A response body as a GInputStream: byte pieces are copied out, file regions are read with
// pread in chunks no larger than the reader asks for (and never more than kMaxChunk), so no
// answer holds a whole file in memory. WebKit reads it asynchronously; a stream without its own
// async methods is read on GLib's worker threads, so the disk is never touched on the main loop.
constexpr gsize kMaxChunk = 256 * 1024;

struct BodyState {
  std::vector<BodyPiece> pieces;
  std::size_t index = 0;
  std::uint64_t offset = 0;  // within the current piece
};

}  // namespace

}  // namespace quorvex

extern "C" {

#define QUORVEX_TYPE_BODY_STREAM (quorvex_body_stream_get_type())
G_DECLARE_FINAL_TYPE(QuorvexBodyStream, quorvex_body_stream, QUORVEX, BODY_STREAM, GInputStream)

struct _QuorvexBodyStream {
  GInputStream parent_instance;
  quorvex::BodyState* state;
};

G_DEFINE_TYPE(QuorvexBodyStream, quorvex_body_stream, G_TYPE_INPUT_STREAM)

static gssize quorvex_body_stream_read(GInputStream* stream, void* buffer, gsize count,
                                       GCancellable* cancellable, GError** error) {
  auto* state = QUORVEX_BODY_STREAM(stream)->state;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  count = std::min(count, quorvex::kMaxChunk);
  while (state->index < state->pieces.size()) {
    auto& piece = state->pieces[state->index];
    if (auto* bytes = std::get_if<quorvex::Bytes>(&piece)) {
      const std::uint64_t left = bytes->size() - state->offset;
      if (left == 0 || count == 0) {
        if (count == 0) return 0;
        ++state->index;
        state->offset = 0;
        continue;
      }
      const gsize n = static_cast<gsize>(std::min<std::uint64_t>(left, count));
      std::memcpy(buffer, bytes->data() + state->offset, n);
      state->offset += n;
      return static_cast<gssize>(n);
    }
    const auto& region = std::get<quorvex::FileRegion>(piece);
    const std::uint64_t left = region.length - state->offset;
    if (left == 0 || count == 0) {
      if (count == 0) return 0;
      ++state->index;
      state->offset = 0;
      continue;
    }
    const gsize want = static_cast<gsize>(std::min<std::uint64_t>(left, count));
    for (;;) {
      ssize_t n = ::pread(region.file->fd(), buffer, want,
                          static_cast<off_t>(region.offset + state->offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
      }
      if (n == 0) {
        // The file shrank after its length was announced: the body cannot be completed.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "file shorter than announced");
        return -1;
      }
      state->offset += static_cast<std::uint64_t>(n);
      return n;
    }
  }
  return 0;
}

static gboolean quorvex_body_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = QUORVEX_BODY_STREAM(stream);
  delete self->state;  // closes the files once no other answer shares them
  self->state = new quorvex::BodyState();
  return TRUE;
}

static void quorvex_body_stream_finalize(GObject* object) {
  delete QUORVEX_BODY_STREAM(object)->state;
  G_OBJECT_CLASS(quorvex_body_stream_parent_class)->finalize(object);
}

static void quorvex_body_stream_class_init(QuorvexBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = quorvex_body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = quorvex_body_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = quorvex_body_stream_close;
}

static void quorvex_body_stream_init(QuorvexBodyStream* self) {
  self->state = new quorvex::BodyState();
}

}  // extern "C"

namespace quorvex {

Request request_from_scheme(WebKitURISchemeRequest* scheme_request, bool with_body) {
  Request request;
  request.url = webkit_uri_scheme_request_get_uri(scheme_request);
  if (const char* method = webkit_uri_scheme_request_get_http_method(scheme_request))
    request.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(scheme_request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      request.headers.push_back({name, value});
  }
  if (with_body) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(scheme_request)) {
      // The body is already in this process; reading it here does not wait on the disk.
      std::uint8_t chunk[65536];
      for (;;) {
        gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
        if (n <= 0) break;
        request.body.insert(request.body.end(), chunk, chunk + n);
      }
      g_object_unref(body);
    }
  }
  return request;
}

static GInputStream* body_stream_new(std::vector<BodyPiece> pieces) {
  auto* stream = QUORVEX_BODY_STREAM(g_object_new(QUORVEX_TYPE_BODY_STREAM, nullptr));
  stream->state->pieces = std::move(pieces);
  return G_INPUT_STREAM(stream);
}

void finish_scheme_request(WebKitURISchemeRequest* scheme_request, const Response& response) {
  const auto size = static_cast<gint64>(response.body_size());
  GInputStream* stream = body_stream_new(response.body);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : response.headers) {
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    if (iequals(h.name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(answer, h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(scheme_request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

}  // namespace quorvex
