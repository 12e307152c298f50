#pragma once
// A PNG writer for pictures the host makes itself (a decoded HEIF picture, served to the web
// view in its place): 8-bit RGB or RGBA rows, an optional ICC profile, the rows stored or
// deflated with zlib.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/http.h"

namespace quorvex {

// Encodes 8-bit RGB (3 channels) or RGBA (4 channels) rows as a PNG, the pixel data deflated
// at zlib `level`: 0 stores the rows unfiltered (written without zlib's machinery), others
// deflate them Up-filtered, in bands of rows on up to `threads` threads (0: one per core).
// `stride` is the distance between rows in bytes. Throws std::bad_alloc when memory runs out.
Bytes encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                 std::size_t stride, int channels, std::span<const std::uint8_t> icc = {},
                 int level = 0, int threads = 0);

}  // namespace quorvex
