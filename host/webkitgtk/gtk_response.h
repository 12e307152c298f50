#pragma once
// Translation between WebKit's scheme requests and the core's plain Request / Response.
#include <functional>

#include "support/http.h"
#include "webkitgtk/webkit_api.h"

namespace quorvex {

// The exact URL, method and headers of a scheme request (not its body).
Request request_from_scheme(WebKitURISchemeRequest* request);

// A response body as a stream for WebKit (a full reference): pieces in memory are read from
// memory, file regions from the file, off the main thread.
GInputStream* response_body_stream(std::vector<BodyPiece> pieces);

// Finishes the request with the response: status, every header (Content-Type included, which
// fetch() only sees when it is a real header), and the body. Must run on the main thread.
void finish_scheme_request(WebKitURISchemeRequest* request, const Response& response);
// The same, taking the body over instead of copying it.
void finish_scheme_request(WebKitURISchemeRequest* request, Response&& response);

// Finishes the request with a bare 500, for a handler that failed unexpectedly.
void finish_with_failure(WebKitURISchemeRequest* request);

// Answers a request whose handler touches the disk: `respond` runs on a worker with the plain
// request (without body), and the answer is finished from the main loop, exactly once.
void answer_from_worker(WebKitURISchemeRequest* request,
                        std::function<Response(const Request&)> respond);

}  // namespace quorvex
