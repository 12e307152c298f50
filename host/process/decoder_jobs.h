#pragma once
// The host's two uses of the decoder helper: a HEIC/HEIF picture converted for the web view,
// and the video export's encoder. Both hand the helper descriptors the host opened and take
// back only its messages and the output it wrote; a helper that crashes, is killed or runs
// over a limit is an ordinary failure.
#include <memory>
#include <optional>

#include "pictures/heic_images.h"
#include "video/video_export.h"

namespace quorvex {

// The picture behind `fd` (open for reading), converted by the helper; nullopt when it could
// not be (the page then gets the file as it is, which it reports as unreadable). Blocks until
// the helper has ended: call it off the user-interface thread.
std::optional<ConvertedPicture> convert_picture_in_decoder(int fd);

// The video export's encoder: each export runs in a helper of its own; cancel() ends it.
std::unique_ptr<VideoEncoder> make_decoder_video_encoder();

}  // namespace quorvex
