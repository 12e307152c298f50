#include "app/page_resources.h"

#include <brotli/decode.h>

#include "app/config.h"
#include "support/media_type.h"
#include "support/percent.h"
#include "support/utf8.h"

namespace quorvex {

Result<Bytes> brotli_decode(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("brotli: out of memory");
  Bytes out;
  out.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t used = out.size();
    out.resize(std::max<std::size_t>(out.capacity(), 64));
    if (out.size() == used) out.resize(used * 2);
    std::size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early or carries bytes after its end is as corrupt as a wrong one.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    return fail("brotli: corrupt stream");
  return out;
}

std::string page_path_from_url(std::string_view url) {
  // 1. Query and fragment are ignored.
  url = url.substr(0, url.find_first_of("?#"));
  // 2. The path is what follows the origin; a foreign URL has none.
  if (!url.starts_with(kPageOrigin)) return {};
  return std::string(url.substr(kPageOrigin.size()));
}

static std::string key_of(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

Result<ResolvedResource> resolve_page_resource(std::span<const StoredResource> table,
                                               std::string_view path) {
  // 1. One trailing "/" goes.
  if (path.ends_with('/')) path.remove_suffix(1);
  // 2. Percent-decoding; what is not UTF-8 becomes U+FFFD.
  std::string decoded = to_utf8_lossy(percent_decode(path));
  // 3. The empty path is the entry document; otherwise one leading "/" goes.
  std::string_view p = decoded;
  if (p.empty())
    p = "index.html";
  else if (p.starts_with('/'))
    p.remove_prefix(1);
  const std::string requested(p);

  // 4. The four lookups, in order; a stream that does not decode counts as a miss.
  const std::string keys[] = {key_of(requested), key_of(requested + ".html"),
                              key_of(requested + "/index.html"), key_of("index.html")};
  for (const std::string& key : keys) {
    for (const auto& resource : table) {
      if (resource.key != key) continue;
      auto body = brotli_decode(resource.stored);
      if (!body) break;
      ResolvedResource hit;
      // 5. Documents are UTF-8 text; no policy is configured, so nothing is added to them.
      if (key.ends_with(".html")) {
        std::string text = to_utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        body = Bytes(text.begin(), text.end());
      }
      // 6. The type follows the requested path, not the key that answered.
      hit.media_type = select_media_type(*body, requested, "text/html");
      hit.body = std::move(*body);
      return hit;
    }
  }
  // 7. Not even the entry document.
  return fail("asset not found: " + requested);
}

Response respond_page_request(std::span<const StoredResource> table, const Request& request) {
  Response response;
  response.add_header("Access-Control-Allow-Origin", std::string(kPageOrigin));
  auto resolved = resolve_page_resource(table, page_path_from_url(request.url));
  if (!resolved) {
    response.status = 500;
    response.add_header("Content-Type", "text/plain");
    response.set_body(resolved.error());
    return response;
  }
  response.status = 200;
  response.add_header("Content-Type", resolved->media_type);
  response.set_body(std::move(resolved->body));
  return response;
}

}  // namespace quorvex
