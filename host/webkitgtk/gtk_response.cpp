#include "webkitgtk/gtk_response.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "glib/gobject_ptr.h"
#include "support/fd_io.h"
#include "webkitgtk/gtk_main_thread.h"

namespace quorvex {

namespace {

// A response body as a GInputStream that never holds a whole file in memory. WebKit reads it
// 8 KiB at a time, each read answered in a main-loop iteration of its own, so a read must cost
// next to nothing: pieces already in memory are copied straight out of the piece, and file
// regions are read ahead, a bounded stretch at a time, into a buffer that later reads are served
// from. Filling that buffer touches the disk, so an asynchronous read that needs it filled does
// so on one of GLib's worker threads; every other read answers at once.
constexpr std::size_t kReadAhead = 1024 * 1024;

struct BodyState {
  std::vector<BodyPiece> pieces;
  std::size_t index = 0;
  std::uint64_t offset = 0;  // within the current piece
  std::vector<std::uint8_t> ahead;
  std::size_t ahead_used = 0;

  bool ahead_empty() const { return ahead_used == ahead.size(); }

  // Whether the next read is answered without touching the disk: from the read-ahead buffer, a
  // piece in memory, or the end of the body.
  bool ready() {
    skip_empty_pieces();
    return !ahead_empty() || index == pieces.size() ||
           !std::holds_alternative<FileRegion>(pieces[index]);
  }

  // Fills the read-ahead buffer with up to kReadAhead bytes of the file region at hand.
  // Blocking: reads the file. False with `error` set when it cannot be read or ends early.
  bool refill(GError** error) {
    ahead.clear();
    ahead_used = 0;
    const auto& region = std::get<FileRegion>(pieces[index]);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, region.length - offset));
    ahead.resize(want);
    const ReadCount got = read_fully(region.file->fd(), ahead.data(), want, region.offset + offset);
    if (got.bytes == 0) {
      // A read error, or a file that shrank after its length was announced: the body cannot
      // be completed. (An error after some bytes comes again on the next read.)
      const int code = got.error;
      g_set_error_literal(error, G_IO_ERROR, code ? g_io_error_from_errno(code) : G_IO_ERROR_FAILED,
                          code ? g_strerror(code) : "file shorter than announced");
      ahead.clear();
      return false;
    }
    ahead.resize(got.bytes);
    advance(got.bytes, region.length);
    return true;
  }

  // Copies up to `count` bytes of what is at hand without touching the disk (see ready()); 0 at
  // the end of the body.
  gssize serve(void* buffer, gsize count) {
    skip_empty_pieces();
    if (!ahead_empty()) {
      const std::size_t n = std::min<std::size_t>(count, ahead.size() - ahead_used);
      std::memcpy(buffer, ahead.data() + ahead_used, n);
      ahead_used += n;
      return static_cast<gssize>(n);
    }
    if (index == pieces.size()) return 0;
    const std::span<const std::uint8_t> piece = in_memory(pieces[index]);
    const std::size_t n = std::min<std::size_t>(count, piece.size() - offset);
    std::memcpy(buffer, piece.data() + offset, n);
    advance(n, piece.size());
    return static_cast<gssize>(n);
  }

 private:
  static std::span<const std::uint8_t> in_memory(const BodyPiece& piece) {
    if (const auto* bytes = std::get_if<Bytes>(&piece)) return *bytes;
    return std::get<SharedBytes>(piece).view();
  }
  static std::uint64_t length(const BodyPiece& piece) {
    if (const auto* region = std::get_if<FileRegion>(&piece)) return region->length;
    return in_memory(piece).size();
  }
  void skip_empty_pieces() {
    while (index < pieces.size() && offset == length(pieces[index])) {
      ++index;
      offset = 0;
    }
  }
  void advance(std::uint64_t n, std::uint64_t piece_length) {
    offset += n;
    if (offset == piece_length) {
      ++index;
      offset = 0;
    }
  }
};

struct ReadJob {
  void* buffer;
  gsize count;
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
  if (count == 0) return 0;
  if (!state->ready()) {
    bool filled = false;
    if (!quorvex::guard_entry([&] { filled = state->refill(error); },
                              [&] {
                                g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                                                    "the body could not be read");
                              }) ||
        !filled)
      return -1;
  }
  return state->serve(buffer, count);
}

static void quorvex_body_stream_fill_cb(GTask* task, gpointer source, gpointer task_data,
                                        GCancellable* cancellable) {
  auto* job = static_cast<quorvex::ReadJob*>(task_data);
  GError* error = nullptr;
  const gssize n = quorvex_body_stream_read(G_INPUT_STREAM(source), job->buffer, job->count,
                                            cancellable, &error);
  if (n < 0)
    g_task_return_error(task, error);
  else
    g_task_return_int(task, n);
}

static void quorvex_body_stream_read_async(GInputStream* stream, void* buffer, gsize count,
                                           int priority, GCancellable* cancellable,
                                           GAsyncReadyCallback callback, gpointer user_data) {
  auto* state = QUORVEX_BODY_STREAM(stream)->state;
  auto task =
      quorvex::GObjectPtr<GTask>::adopt(g_task_new(stream, cancellable, callback, user_data));
  g_task_set_priority(task.get(), priority);
  if (count == 0 || state->ready()) {
    // Bytes already in memory (or the end): no disk, no worker.
    g_task_return_int(task.get(), count == 0 ? 0 : state->serve(buffer, count));
  } else {
    g_task_set_task_data(task.get(), new quorvex::ReadJob{buffer, count},
                         [](gpointer job) { delete static_cast<quorvex::ReadJob*>(job); });
    g_task_run_in_thread(task.get(), quorvex_body_stream_fill_cb);
  }
}

static gssize quorvex_body_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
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
  GInputStreamClass* stream_class = G_INPUT_STREAM_CLASS(klass);
  stream_class->read_fn = quorvex_body_stream_read;
  stream_class->read_async = quorvex_body_stream_read_async;
  stream_class->read_finish = quorvex_body_stream_read_finish;
  stream_class->close_fn = quorvex_body_stream_close;
}

static void quorvex_body_stream_init(QuorvexBodyStream* self) {
  self->state = new quorvex::BodyState();
}

}  // extern "C"

namespace quorvex {

Request request_from_scheme(WebKitURISchemeRequest* scheme_request) {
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
  return request;
}

GInputStream* response_body_stream(std::vector<BodyPiece> pieces) {
  auto* stream = QUORVEX_BODY_STREAM(g_object_new(QUORVEX_TYPE_BODY_STREAM, nullptr));
  stream->state->pieces = std::move(pieces);
  return G_INPUT_STREAM(stream);
}

void finish_scheme_request(WebKitURISchemeRequest* scheme_request, const Response& response) {
  finish_scheme_request(scheme_request, Response(response));
}

void finish_scheme_request(WebKitURISchemeRequest* scheme_request, Response&& response) {
  const auto size = static_cast<gint64>(response.body_size());
  auto stream = GObjectPtr<GInputStream>::adopt(response_body_stream(std::move(response.body)));
  auto held = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  WebKitURISchemeResponse* answer = held.get();
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& h : response.headers) {
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    if (iequals(h.name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(answer, h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(scheme_request, answer);
}

void finish_with_failure(WebKitURISchemeRequest* scheme_request) {
  guard_entry(
      [scheme_request] {
        Response response;
        response.status = 500;
        response.add_header("Content-Type", "text/plain");
        response.set_body("the request failed");
        finish_scheme_request(scheme_request, response);
      },
      [scheme_request] {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request failed");
        webkit_uri_scheme_request_finish_error(scheme_request, error);
        g_error_free(error);
      });
}

void answer_from_worker(WebKitURISchemeRequest* scheme_request,
                        std::function<Response(const Request&)> respond) {
  // 1. Take what the handler needs while on the main thread; hold the request until answered.
  std::shared_ptr<Request> request;
  if (!guard_entry(
          [&] { request = std::make_shared<Request>(request_from_scheme(scheme_request)); }))
    return finish_with_failure(scheme_request);
  // A plain reference, not a holder: it must be given back on the main loop, never on the
  // worker, whichever copy of the closures ends last.
  g_object_ref(scheme_request);
  // 2. Plan the answer on a worker; file regions of the body are read later by the stream, off
  //    the main thread as well. A handler that throws answers 500.
  auto response = std::make_shared<Response>();
  response->status = 500;  // what stays when the handler throws
  run_then_on_main(
      [request, response, respond = std::move(respond)] { *response = respond(*request); },
      // 3. Finish on the main loop.
      [scheme_request, response] {
        guard_entry([&] { finish_scheme_request(scheme_request, std::move(*response)); },
                    [&] { finish_with_failure(scheme_request); });
        g_object_unref(scheme_request);
      });
}

}  // namespace quorvex
