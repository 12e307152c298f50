// The picture job: the whole file read from its descriptor (up to the converter's limit),
// converted by the pictures library, and the PNG written to the output descriptor.
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "decoder/confinement.h"
#include "decoder/decoder_jobs.h"
#include "pictures/heic_images.h"
#include "pictures/hevc_decoder.h"
#include "support/fd_io.h"

namespace quorvex::decoder {

namespace {

constexpr int kInputFd = kFirstJobFd;
constexpr int kOutputFd = kFirstJobFd + 1;

int failed(DecoderFailure reason, std::string text) {
  send(FailedMessage{reason, std::move(text)});
  return 0;
}

}  // namespace

void prepare_picture_job() {
  // libheif finds and loads its plug-ins here; the decoder that spreads HEVC over the cores
  // is registered here too.
  heif_init(nullptr);
  use_parallel_hevc_decoder();
  // The core count, asked now: the system answers it from files the filter closes.
  (void)hevc_decoding_threads();
}

int run_picture_job() {
  const HeifLimits limits;
  struct stat status {};
  if (::fstat(kInputFd, &status) != 0 || !S_ISREG(status.st_mode))
    return failed(DecoderFailure::Unreadable, "not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > limits.max_file_bytes)
    return failed(DecoderFailure::TooLarge, "the file is too large");
  Bytes data(static_cast<std::size_t>(status.st_size));
  const ReadCount got = read_fully(kInputFd, data.data(), data.size(), 0);
  if (got.error) return failed(DecoderFailure::Unreadable, "the file could not be read");
  data.resize(got.bytes);  // shrank meanwhile: decode what is there
  auto picture = convert_heif(data, limits);
  if (!picture) return failed(DecoderFailure::Unreadable, "the picture does not decode");
  if (picture->type != "image/png")
    return failed(DecoderFailure::Internal, "the picture was not encoded as PNG");
  if (write_all(kOutputFd, picture->bytes.data(), picture->bytes.size()) != 0)
    return failed(DecoderFailure::Output, "the picture could not be handed over");
  send(DoneMessage{picture->width, picture->height, picture->bytes.size()});
  return 0;
}

}  // namespace quorvex::decoder
