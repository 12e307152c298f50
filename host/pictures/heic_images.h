#pragma once
// HEIC/HEIF pictures, the default photo format of phone cameras, which the web view cannot
// decode. The host decodes them with libheif and serves a picture the web view decodes quickly
// and without loss instead: a PNG at zlib's fastest level, cheap to make and to decode (see
// kServedPngLevel for the measurement). Everything here blocks: call it off the user-interface
// thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/media_type.h"

struct heif_image;

namespace quorvex {

// A decoded picture, re-encoded for the web view.
struct ConvertedPicture {
  std::string type;  // the media type of `bytes`
  Bytes bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct HeifLimits {
  // The largest file read whole for decoding.
  std::uint64_t max_file_bytes = 256ull << 20;
  // The most pixels decoded: a 48-megapixel phone photo and some room, so that a file that
  // claims a huge picture cannot make the host allocate gigabytes.
  std::uint64_t max_pixels = 64ull << 20;
};

// The most items (pictures, tiles, metadata) and item references a file may declare before
// libheif is given it: libheif reads every one of them before the host can look at the picture,
// and a grid that declares 16,384 tiles of 64 × 64 kept it busy for 16 s. A 48-megapixel phone
// photo has some 200 tiles of 512 × 512.
struct HeifStructureLimits {
  std::uint32_t max_items = 1024;
  std::uint32_t max_references = 2048;
};

// Whether the file's item list (iinf, iloc) and references (iref) stay within the limits, read
// from the box headers without libheif. False also for a meta box that cannot be read.
bool heif_structure_within(std::span<const std::uint8_t> file,
                           const HeifStructureLimits& limits = {});

// The primary picture of a HEIF file, decoded: 8-bit RGB rows, or RGBA when the picture has an
// alpha channel, with the transforms of the file applied (rotation, mirror, crop).
struct DecodedHeif {
  std::shared_ptr<heif_image> image;  // owns the rows
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;  // bytes from one row to the next
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 3;
  Bytes icc;  // the file's ICC profile, when it carries one
};

// nullopt when the bytes do not decode, the picture is over the limits or memory runs out;
// never throws.
std::optional<DecodedHeif> decode_heif(std::span<const std::uint8_t> file,
                                       const HeifLimits& limits = {});

// The decoded picture as the web view gets it: a PNG, with the ICC profile. nullopt when memory
// runs out; never throws.
std::optional<ConvertedPicture> encode_for_web_view(const DecodedHeif& picture);

// Both steps: a HEIF file's primary picture as a PNG for the web view.
std::optional<ConvertedPicture> convert_heif(std::span<const std::uint8_t> file,
                                             const HeifLimits& limits = {});

}  // namespace quorvex
