// The host's half of a HEIC picture's way to the preview, timed: decoding (HEVC, colours, the
// file's transforms) and encoding what the web view gets. bench/heic_preview.py prints these
// next to the transfer and the web view's own decoding.
//   heic_convert_runner PHOTO.heic [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "pictures/heic_images.h"
#include "process/decoder_jobs.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PHOTO.heic [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::vector<double> decode, encode;
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto started = Clock::now();
    const auto decoded = quorvex::decode_heif(file);
    const auto decoded_at = Clock::now();
    if (!decoded) {
      std::fprintf(stderr, "%s does not decode\n", argv[1]);
      return 1;
    }
    const auto picture = quorvex::encode_for_web_view(*decoded);
    const auto encoded_at = Clock::now();
    if (!picture) return 1;
    bytes = picture->bytes.size();
    decode.push_back(ms(decoded_at - started));
    encode.push_back(ms(encoded_at - decoded_at));
  }
  std::sort(decode.begin(), decode.end());
  std::sort(encode.begin(), encode.end());
  std::printf("host decode %.0f ms, encode %.0f ms (medians of %d), %zu bytes served\n",
              decode[decode.size() / 2], encode[encode.size() / 2], rounds, bytes);
  // The same conversion as the app makes it, in the confined decoder helper (its start, the
  // file read there, and the PNG taken back included), against both steps in this process.
  std::vector<double> helper, here;
  for (int i = 0; i < rounds; ++i) {
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const auto started = Clock::now();
    const auto converted = quorvex::convert_picture_in_decoder(fd);
    const auto helped_at = Clock::now();
    ::close(fd);
    if (!converted) {
      std::fprintf(stderr, "the decoder helper could not convert %s\n", argv[1]);
      return 1;
    }
    (void)quorvex::convert_heif(file);
    here.push_back(ms(Clock::now() - helped_at));
    helper.push_back(ms(helped_at - started));
  }
  std::sort(helper.begin(), helper.end());
  std::sort(here.begin(), here.end());
  std::printf("in the decoder helper %.0f ms, in this process %.0f ms (medians of %d)\n",
              helper[helper.size() / 2], here[here.size() / 2], rounds);
  return 0;
}
