#pragma once
// The video encoder behind VideoEncoder, built on GStreamer: decode the source, turn it upright,
// lay over every frame the caption layer of its time (in YUV, on the rows the bars cover; see
// CaptionLayers), encode H.264 and mux MP4 with the index at the front, keeping or encoding the
// audio as AAC.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "video/caption_layer.h"
#include "video/video_export.h"

namespace quorvex::gst {

struct EncoderSettings {
  // x264's speed preset and constant-quality factor; chosen by the benchmark's time and SSIM.
  std::string speed_preset = "veryfast";
  unsigned quality = 25;
  // Further x264 options ("key=value:…"). Memory: every frame x264 holds costs several times
  // its raw size at this resolution, so the frames in flight are kept few: threads work on
  // slices of one frame, no extra frames wait for the lookahead, and no B-frames are held
  // back (measured: the same SSIM, 7 % less CPU, 4 % more bytes).
  std::string x264_options = "sliced-threads=1:sync-lookahead=0:bframes=0";
  // Frames x264 looks ahead for its rate control. Each one holds a decoded frame and x264's
  // own copy of it: on 1080 × 1920 the process grew by 276 MB with 5, 193 MB with 2 and 161 MB
  // with none. Without a lookahead x264 also drops its macroblock tree, which spends more bytes
  // for the same factor; quality 25 keeps the SSIM above ffmpeg's veryfast default
  // (0.9963 against 0.9951) for 29 % more bytes.
  unsigned lookahead = 0;
  // Called once, on a streaming thread, when x264 gives out its first encoded frame (for the
  // benchmark's time to the first frame); without it nothing watches the encoder's output.
  std::function<void()> first_frame;
};

// Makes sure GStreamer is initialised; safe to call more than once and from any thread.
void ensure_initialised();

std::unique_ptr<VideoEncoder> make_encoder(EncoderSettings settings = {});

// The caption layer in the video's own YUV 4:2:0 terms: for every row that a bar touches, each
// pixel's opacity (0-255) and its colour already multiplied by it; chroma the same at half size.
struct LayerRows {
  int first = 0;  // first row held
  int count = 0;  // number of rows held
  int width = 0;
  std::vector<std::uint8_t> alpha;   // count × width
  std::vector<std::uint16_t> value;  // count × width, colour × alpha
};

struct YuvLayer {
  int width = 0, height = 0;
  // Runs of rows with any opacity, luma and then the two chroma planes (U, V share alpha).
  std::vector<LayerRows> luma;
  std::vector<LayerRows> chroma_u, chroma_v;
};

// Converts the page's layer (its band of RGBA rows, every pixel outside them transparent) with
// the given YUV matrix coefficients and range.
YuvLayer make_yuv_layer(const CaptionLayer& page, double kr, double kb, bool full_range);

// Blends the layer into one I420 plane in place.
void blend_plane(const std::vector<LayerRows>& rows, std::uint8_t* plane, int stride,
                 int plane_width, int plane_height);

// Copies a plane of width × height into a larger one of out_width × out_height, repeating the
// last column and the last row into the extra ones (a frame with odd sides made even without
// losing a pixel or moving one).
void pad_plane(const std::uint8_t* in, int in_stride, int width, int height, std::uint8_t* out,
               int out_stride, int out_width, int out_height);

}  // namespace quorvex::gst
