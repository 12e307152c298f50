#pragma once
// The page's resources, compiled into the executable as Brotli streams, and the answers of the
// page scheme.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/result.h"

namespace quorvex {

struct StoredResource {
  std::string_view key;                  // absolute path, e.g. "/index.html"
  std::span<const std::uint8_t> stored;  // one Brotli stream
  std::size_t decoded_size;              // for reports only: decoding never trusts it
};

// The compiled-in table (generated at build time).
std::span<const StoredResource> page_resources();

// Decodes one Brotli stream; the output buffer starts at the stored size.
Result<Bytes> brotli_decode(std::span<const std::uint8_t> stored);

struct ResolvedResource {
  Bytes body;
  std::string media_type;
};

// The path part of a page-scheme URL: query and fragment cut, what follows the origin.
std::string page_path_from_url(std::string_view url);

// Resolves a path from page_path_from_url against a table, with its fallbacks.
Result<ResolvedResource> resolve_page_resource(std::span<const StoredResource> table,
                                               std::string_view path);

// The page scheme's answer to any request: only the URL matters.
Response respond_page_request(std::span<const StoredResource> table, const Request& request);

}  // namespace quorvex
