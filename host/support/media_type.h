#pragma once
// Media-type selection: the file signature first (not for ".svg" paths), then the extension,
// then a fallback.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// The type whose signature the first bytes carry, if any is recognised.
std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> head);

// The type for the part of `path` after its last "." (or the whole path), case-sensitively.
std::optional<std::string_view> media_type_for_extension(std::string_view path);

std::string select_media_type(std::span<const std::uint8_t> head, std::string_view path,
                              std::string_view fallback);

// Whether a media type, sniffed or from an extension, names a HEIF picture.
bool is_heif_media_type(std::string_view type);

}  // namespace quorvex
