// Percent-decoding and lossy UTF-8: the output is always valid UTF-8, and valid input survives.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/percent.h"
#include "support/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string lossy = quorvex::to_utf8_lossy(quorvex::percent_decode(input));
  if (!quorvex::is_valid_utf8(lossy)) std::abort();
  if (quorvex::is_valid_utf8(input) && quorvex::to_utf8_lossy(input) != input) std::abort();
  std::string encoded = quorvex::percent_encode_component(input);
  if (quorvex::percent_decode(encoded) != input) std::abort();
  return 0;
}
