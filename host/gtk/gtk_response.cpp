#include "gtk/gtk_response.h"

#include <libsoup/soup.h>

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

void finish_scheme_request(WebKitURISchemeRequest* scheme_request, const Response& response) {
  Bytes body = response.read_body();
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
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
  g_bytes_unref(bytes);
}

}  // namespace quorvex
