#include "video/video_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorvex {

ExportProgress ProgressEstimate::at(Clock::time_point now, double position, double duration) {
  ExportProgress progress;
  if (duration <= 0) return progress;
  progress.fraction = std::clamp(position / duration, 0.0, 1.0);
  // The speed is measured from the first frame done on: the time the pipeline takes to start
  // says nothing about how fast it runs.
  if (position <= 0) return progress;
  if (!first_) first_ = Sample{now, position};
  const double elapsed = std::chrono::duration<double>(now - first_->time).count();
  const double done = position - first_->position;
  if (elapsed < 1 || done <= 0) return progress;
  const double rate = done / elapsed;
  // Smoothed, so the figure does not jump with every busy moment of the machine.
  smoothed_rate_ = smoothed_rate_ ? 0.8 * *smoothed_rate_ + 0.2 * rate : rate;
  progress.seconds_left = std::max(0.0, (duration - position) / *smoothed_rate_);
  return progress;
}

std::string percent_text(double fraction) {
  return std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

std::string time_left_text(std::optional<double> seconds) {
  if (!seconds) return "";
  const long s = std::lround(std::ceil(*seconds));
  if (s < 60) return "about " + std::to_string(std::max(1L, s)) + " s left";
  return "about " + std::to_string((s + 59) / 60) + " min left";
}

std::string output_failure(const std::string& destination, int error_number) {
  return "The video could not be saved as " + destination + ": " + std::strerror(error_number) +
         ".";
}

std::string video_too_large(long width, long height) {
  return "The video is " + std::to_string(width) + " × " + std::to_string(height) +
         " pixels: too large to export (at most " + std::to_string(kMaxVideoSide) + " on a side).";
}

std::optional<PictureSize> png_size(std::span<const std::uint8_t> png) {
  // 1. The eight signature bytes. 2. The first chunk, which must be IHDR with 13 bytes of data:
  //    a big-endian length, the type, then width and height as big-endian 32-bit numbers.
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 + 8 + 13 ||
      !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
           (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
  };
  if (be32(8) != 13 || !std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) return std::nullopt;
  const std::uint32_t width = be32(16), height = be32(20);
  // The format allows up to 2^31 − 1; zero is no picture.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  return PictureSize{static_cast<long>(width), static_cast<long>(height)};
}

Result<PictureSize> check_layer(std::span<const std::uint8_t> png) {
  auto size = png_size(png);
  if (!size) return fail("The caption layer is not a readable PNG picture.");
  if (size->width > kMaxVideoSide || size->height > kMaxVideoSide)
    return fail("The caption layer is " + std::to_string(size->width) + " × " +
                std::to_string(size->height) +
                " pixels: larger than any video this exports (at most " +
                std::to_string(kMaxVideoSide) + " on a side).");
  return *size;
}

std::string layer_size_mismatch(PictureSize layer, long video_width, long video_height) {
  return "The caption layer is " + std::to_string(layer.width) + " × " +
         std::to_string(layer.height) + " pixels, not the video's " + std::to_string(video_width) +
         " × " + std::to_string(video_height) + ".";
}

namespace {

std::string not_regular_output(const std::string& destination, std::string_view kind) {
  return "The video could not be saved as " + destination + ": the path names " +
         std::string(kind) + ", not a regular file.";
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& destination, const ResolvedPath& target) {
  ReplaceSettings settings;
  settings.scratch = true;
  static constexpr ReplaceTexts kTexts{output_failure, output_failure, not_regular_output};
  QUORVEX_TRY(replacement, FileReplacement::begin(destination, target, settings, kTexts));
  return OutputFile(std::move(replacement));
}

Result<OutputFile> OutputFile::create(const std::string& destination) {
  Resolution resolved = resolve_path(destination);
  if (!resolved.path) return fail(output_failure(destination, resolved.error));
  return create(destination, *resolved.path);
}

}  // namespace quorvex
