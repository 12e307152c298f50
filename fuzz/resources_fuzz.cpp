// The page scheme answers any URL with exactly one well-formed response.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/page_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvex::Request request;
  request.url = "quorvex://localhost/" + std::string(reinterpret_cast<const char*>(data), size);
  quorvex::Response response = quorvex::respond_page_request(quorvex::page_resources(), request);
  if (response.status != 200 && response.status != 500) std::abort();
  if (!response.header("Access-Control-Allow-Origin")) std::abort();
  return 0;
}
