// The GStreamer pipeline of a video export:
//
//   fdsrc → decodebin ─ video → queue ┄ [videoflip] → videoconvert → I420 [caption layer,
//                     │           padded to even sides] → queue → x264enc → mp4mux → fdsink
//                     └ audio → queue → aacparse (AAC as it is) ─────────────→ mp4mux
//                               or audioconvert → audioresample → AAC encoder → mp4mux
//
// Decoding, the layer and encoding run on threads of their own (the queues split them), so
// both cores stay busy. The layer is blended in YUV on the rows the bars cover, with the
// source's own matrix and range, so every pixel outside the bars leaves as it came in. Each
// frame takes the layer whose span holds its stream time (the time a player shows it at), so
// captions come and go on exactly the frames they are timed for; the
// encoder tags the output with the source's colorimetry. videoflip copies every frame even
// when it has nothing to turn, so it joins only when the first frame comes with a rotation tag.
#include "gst/gst_video_encoder.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "gst/gst_ptr.h"

namespace quorvex::gst {

namespace {

// ---- the layer ------------------------------------------------------------------------------

std::uint8_t clamp_byte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// Appends one row of opacity and colour × opacity to the runs, starting a run where needed.
void add_row(std::vector<LayerRows>& runs, int y, int width, const std::uint8_t* alpha,
             const std::uint16_t* value) {
  if (runs.empty() || runs.back().first + runs.back().count != y)
    runs.push_back({y, 0, width, {}, {}});
  LayerRows& run = runs.back();
  run.count++;
  run.alpha.insert(run.alpha.end(), alpha, alpha + width);
  run.value.insert(run.value.end(), value, value + width);
}

}  // namespace

YuvLayer make_yuv_layer(const CaptionLayer& page, double kr, double kb, bool full_range) {
  YuvLayer layer;
  const int width = page.width, height = page.height;
  layer.width = width;
  layer.height = height;
  const double kg = 1 - kr - kb;
  const double y_scale = full_range ? 255 : 219, y_offset = full_range ? 0 : 16;
  const double c_scale = full_range ? 255 : 224;
  const int top = page.band_top, bottom = page.band_top + page.band_rows;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Row y of the layer, or null outside the band, where every pixel is transparent.
  auto row = [&](int y) -> const std::uint8_t* {
    return y >= top && y < bottom ? page.band.data() + static_cast<std::size_t>(y - top) * stride
                                  : nullptr;
  };
  auto opaque_anywhere = [&](int y) {
    const std::uint8_t* p = row(y);
    if (!p) return false;
    for (int x = 0; x < width; ++x)
      if (p[4 * x + 3]) return true;
    return false;
  };
  // Only the rows a bar touches are kept, row by row, so a full-size layer costs no more
  // memory than its bars.
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
  std::vector<std::uint16_t> value(static_cast<std::size_t>(width));
  for (int y = top; y < bottom; ++y) {
    if (!opaque_anywhere(y)) continue;
    const std::uint8_t* p = row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      const double luma = (kr * p[0] + kg * p[1] + kb * p[2]) / 255.0;
      alpha[x] = p[3];
      value[x] = static_cast<std::uint16_t>(clamp_byte(y_offset + y_scale * luma) * p[3]);
    }
    add_row(layer.luma, y, width, alpha.data(), value.data());
  }

  // Chroma: each sample covers up to 2 × 2 pixels; its opacity is their mean, its colour their
  // colours weighted by opacity (a pixel outside the band counts as a transparent one). Only
  // the samples that share a row with the band can have any.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> calpha(static_cast<std::size_t>(cw));
  std::vector<std::uint16_t> cu(calpha.size()), cv(calpha.size());
  for (int cy = top / 2; cy < std::min(ch, (bottom + 1) / 2); ++cy) {
    const int rows = std::min(2, height - 2 * cy);
    if (!opaque_anywhere(2 * cy) && (rows < 2 || !opaque_anywhere(2 * cy + 1))) continue;
    for (int cx = 0; cx < cw; ++cx) {
      double sum_a = 0, sum_u = 0, sum_v = 0;
      int n = 0;
      for (int dy = 0; dy < rows; ++dy)
        for (int dx = 0; dx < 2 && 2 * cx + dx < width; ++dx) {
          ++n;
          const std::uint8_t* line = row(2 * cy + dy);
          if (!line) continue;
          const std::uint8_t* p = line + static_cast<std::size_t>(2 * cx + dx) * 4;
          const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
          const double luma = kr * r + kg * g + kb * b;
          sum_a += p[3];
          sum_u += p[3] * (128 + c_scale * (b - luma) / (2 * (1 - kb)));
          sum_v += p[3] * (128 + c_scale * (r - luma) / (2 * (1 - kr)));
        }
      const std::uint8_t a = clamp_byte(sum_a / n);
      calpha[cx] = a;
      cu[cx] = sum_a > 0 ? static_cast<std::uint16_t>(clamp_byte(sum_u / sum_a) * a) : 0;
      cv[cx] = sum_a > 0 ? static_cast<std::uint16_t>(clamp_byte(sum_v / sum_a) * a) : 0;
    }
    add_row(layer.chroma_u, cy, cw, calpha.data(), cu.data());
    add_row(layer.chroma_v, cy, cw, calpha.data(), cv.data());
  }
  return layer;
}

void blend_plane(const std::vector<LayerRows>& rows, std::uint8_t* plane, int stride,
                 int plane_width, int plane_height) {
  for (const LayerRows& run : rows) {
    const int width = std::min(run.width, plane_width);
    for (int r = 0; r < run.count; ++r) {
      const int y = run.first + r;
      if (y >= plane_height) break;
      std::uint8_t* out = plane + static_cast<std::size_t>(y) * stride;
      const std::uint8_t* a = run.alpha.data() + static_cast<std::size_t>(r) * run.width;
      const std::uint16_t* v = run.value.data() + static_cast<std::size_t>(r) * run.width;
      for (int x = 0; x < width; ++x) {
        if (a[x] == 0) continue;
        // out = (in × (255 − a) + colour × a) / 255, rounded.
        const unsigned mixed = out[x] * (255u - a[x]) + v[x] + 127u;
        out[x] = static_cast<std::uint8_t>((mixed + (mixed >> 8) + 1) >> 8);
      }
    }
  }
}

void pad_plane(const std::uint8_t* in, int in_stride, int width, int height, std::uint8_t* out,
               int out_stride, int out_width, int out_height) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < out_height; ++y) {
    const std::uint8_t* from = in + static_cast<std::size_t>(std::min(y, height - 1)) * in_stride;
    std::uint8_t* to = out + static_cast<std::size_t>(y) * out_stride;
    std::copy(from, from + std::min(width, out_width), to);
    if (out_width > width) std::fill(to + width, to + out_width, from[width - 1]);
  }
}

namespace {

// ---- GStreamer helpers ------------------------------------------------------------------------

// A new element, held in full (not floating): a bin it goes into takes a reference of its own.
ElementPtr make(const char* factory, const char* name = nullptr) {
  return ElementPtr::adopt(gst_element_factory_make(factory, name));
}

std::string describe_error(const GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (!error) return text;
  if (error->domain == GST_RESOURCE_ERROR &&
      (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT || error->code == GST_RESOURCE_ERROR_WRITE))
    return "The video could not be written: " + text;
  if (error->domain == GST_STREAM_ERROR &&
      (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
       error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
       error->code == GST_STREAM_ERROR_WRONG_TYPE || error->code == GST_STREAM_ERROR_DEMUX ||
       error->code == GST_STREAM_ERROR_DECODE || error->code == GST_STREAM_ERROR_FORMAT))
    return "The video could not be read: " + text;
  if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
    return "The video could not be read: " + text;
  return text;
}

// The width and height that caps declare, if they do.
std::optional<std::pair<int, int>> declared_size(const GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) == 0) return std::nullopt;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  int width = 0, height = 0;
  if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height))
    return std::nullopt;
  return std::pair{width, height};
}

// The caption layers and the frames they go on. A layer's rows are converted to YUV when the
// first frame of its stretch comes, and again only when the frames change size or colours;
// only the rows of the bars are kept, in the page's form and in the frames'.
struct Layer {
  std::mutex mutex;
  GstVideoInfo info{};    // the frames as they come, which may have odd sides
  GstVideoInfo padded{};  // as they leave: each side rounded up to even
  bool odd = false;       // padded differs from info
  BufferPoolPtr pool;     // frames of `padded`, while odd
  bool ready = false;
  bool too_large = false;  // the frames exceed kMaxVideoSide: none goes on

  ~Layer() { drop_pool(); }

  void drop_pool() {
    if (!pool) return;
    gst_buffer_pool_set_active(pool.get(), FALSE);
    pool.reset();
  }

  // Takes the frames' caps; returns the caps to send on (even sides), or null if unchanged.
  CapsPtr take_caps(GstCaps* caps) {
    ready = false;
    if (!gst_video_info_from_caps(&info, caps)) return {};
    padded = info;
    const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
    odd = (w % 2) || (h % 2);
    drop_pool();
    if (!odd) return {};
    auto even = CapsPtr::adopt(gst_caps_copy(caps));
    gst_caps_set_simple(even.get(), "width", G_TYPE_INT, w + w % 2, "height", G_TYPE_INT, h + h % 2,
                        nullptr);
    if (!gst_video_info_from_caps(&padded, even.get())) return {};
    pool = BufferPoolPtr::adopt(gst_video_buffer_pool_new());
    GstStructure* config = gst_buffer_pool_get_config(pool.get());
    gst_buffer_pool_config_set_params(config, even.get(), static_cast<guint>(padded.size), 0, 0);
    if (!gst_buffer_pool_set_config(pool.get(), config) ||
        !gst_buffer_pool_set_active(pool.get(), TRUE))
      drop_pool();
    return even;
  }

  // Checks the layers against frames of `info` (upright): the empty text, or why they cannot
  // go on them. The page draws its layers at the video's size; any other size is refused.
  std::string prepare(const CaptionLayers& page) {
    const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
    const CaptionLayer& first = page.layers.front();
    if (first.width != w || first.height != h)
      return layer_size_mismatch(first.width, first.height, w, h);
    converted.clear();
    ready = true;
    return {};
  }

  // Layer `index` in the frames' YUV, converted the first time a frame needs it since it was
  // last dropped: the layers switch only between stretches of time, so a few are kept and
  // a layer costs one conversion per stretch at most, never one per frame.
  const YuvLayer& yuv_of(const CaptionLayers& page, std::uint32_t index) {
    for (auto& [held, layer] : converted)
      if (held == index) return layer;
    gdouble kr = 0.2126, kb = 0.0722;  // BT.709 unless the frame says otherwise
    gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb);
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    if (converted.size() >= kConvertedKept) converted.erase(converted.begin());
    converted.emplace_back(index, make_yuv_layer(page.layers[index], kr, kb, full));
    return converted.back().second;
  }

  static constexpr std::size_t kConvertedKept = 4;
  std::vector<std::pair<std::uint32_t, YuvLayer>> converted;  // oldest first
  GstSegment segment{};       // the frames' segment, for their stream time
  std::size_t span_hint = 0;  // the last frame's span
};

// One running export.
class Run final : public VideoExportRun, public std::enable_shared_from_this<Run> {
 public:
  Run(VideoExportJob job, EncoderSettings settings, std::function<void(ExportResult)> done)
      : job_(std::move(job)), settings_(std::move(settings)), done_(std::move(done)) {}

  Result<void> build();
  void start();

  void cancel() override {
    cancelled_ = true;
    if (auto bus = pipeline_ ? BusPtr::adopt(gst_element_get_bus(pipeline_.get())) : BusPtr())
      gst_bus_post(bus.get(),
                   gst_message_new_application(nullptr, gst_structure_new_empty("quorvex-cancel")));
  }

  double position_seconds() const override { return position_ns_.load() / 1e9; }

  double duration_seconds() const override { return duration_ns_.load() / 1e9; }

 private:
  static void pad_added_cb(GstElement*, GstPad* pad, gpointer data);
  static void no_more_pads_cb(GstElement*, gpointer data);
  static gboolean autoplug_continue_cb(GstElement*, GstPad*, GstCaps* caps, gpointer data);
  static GstPadProbeReturn upright_probe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
  static GstPadProbeReturn frame_probe(GstPad*, GstPadProbeInfo* info, gpointer data);
  static GstPadProbeReturn position_probe(GstPad*, GstPadProbeInfo* info, gpointer data);
  // The first frame links the decoded stream on, through videoflip if its tags say to turn it.
  GstPadProbeReturn turn_upright(GstPad* pad, GstPadProbeInfo* info);
  // The layer blended into a frame, and a frame of odd sides made even.
  GstPadProbeReturn prepare_frame(GstPadProbeInfo* info);

  void link_video(GstPad* pad);
  void link_audio(GstPad* pad, bool aac);
  void discard_pad(GstPad* pad);
  // Adds the elements to the pipeline, links them in order, `pad` to the first and the last to
  // `target` (either may be null), and starts them; false if any is missing or a link fails.
  bool add_chain(GstPad* pad, std::initializer_list<GstElement*> chain, GstPad* target);
  void fail_async(const std::string& message);
  ExportResult wait();

  VideoExportJob job_;
  CaptionLayers page_layers_;  // their rows in job_.layer
  EncoderSettings settings_;
  std::function<void(ExportResult)> done_;
  ElementPtr pipeline_;
  // Elements the pipeline holds, for the streams' links made later.
  GstElement* mux_ = nullptr;
  GstElement* convert_ = nullptr;  // where the decoded frames go on, turned upright if need be
  Layer layer_;
  std::mutex link_mutex_;
  bool has_video_ = false, has_audio_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> too_large_{false};
  std::atomic<gint64> position_ns_{0};
  std::atomic<gint64> duration_ns_{0};
  GstSegment encoder_segment_{};
};

Result<void> Run::build() {
  // The layers first: rows the page painted. Only their heads and spans are read and checked
  // against the length here (this may run on the main thread); their rows are converted on a
  // streaming thread once the frames' size is known, and only if it is theirs.
  auto layers = CaptionLayers::read(job_.layer);
  if (!layers) return fail(layers.error());
  page_layers_ = std::move(*layers);

  pipeline_ = ElementPtr::adopt(gst_pipeline_new("video-export"));
  ElementPtr source = make("fdsrc");
  ElementPtr decode = make("decodebin");
  ElementPtr mux = make("mp4mux");
  ElementPtr sink = make("fdsink");
  if (!source || !decode || !mux || !sink)
    return fail("The video encoder is not installed completely (GStreamer plug-ins missing).");
  g_object_set(source.get(), "fd", job_.source->fd(), nullptr);
  // Decoding stops at raw video, raw audio, and AAC, which goes into the file as it is.
  auto stop = CapsPtr::adopt(
      gst_caps_from_string("video/x-raw(ANY); audio/x-raw(ANY); audio/mpeg, mpegversion=(int)4"));
  g_object_set(decode.get(), "caps", stop.get(), nullptr);
  g_object_set(mux.get(), "faststart", TRUE, "faststart-file", job_.scratch_path.c_str(), nullptr);
  g_object_set(sink.get(), "fd", job_.output->fd(), "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_.get()), source.get(), decode.get(), mux.get(), sink.get(),
                   nullptr);
  mux_ = mux.get();
  if (!gst_element_link(source.get(), decode.get()) || !gst_element_link(mux_, sink.get()))
    return fail("The video pipeline could not be assembled.");
  // A frame-threaded decoder holds a set of reference frames per thread; one thread decodes
  // this well ahead of the encoder and keeps the memory down.
  g_signal_connect(pipeline_.get(), "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                     GstElementFactory* factory = gst_element_get_factory(element);
                     const char* name =
                         factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
                     if (g_str_has_prefix(name, "avdec_") &&
                         g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
                       g_object_set(element, "max-threads", 1, nullptr);
                   }),
                   nullptr);
  g_signal_connect(decode.get(), "autoplug-continue", G_CALLBACK(autoplug_continue_cb), this);
  g_signal_connect(decode.get(), "pad-added", G_CALLBACK(pad_added_cb), this);
  g_signal_connect(decode.get(), "no-more-pads", G_CALLBACK(no_more_pads_cb), this);
  return {};
}

bool Run::add_chain(GstPad* pad, std::initializer_list<GstElement*> chain, GstPad* target) {
  for (GstElement* e : chain)
    if (!e) return false;
  GstElement* previous = nullptr;
  for (GstElement* e : chain) {
    gst_bin_add(GST_BIN(pipeline_.get()), e);
    if (previous && !gst_element_link(previous, e)) return false;
    previous = e;
  }
  bool ok = true;
  if (pad) {
    auto first = PadPtr::adopt(gst_element_get_static_pad(*chain.begin(), "sink"));
    ok = gst_pad_link(pad, first.get()) == GST_PAD_LINK_OK;
  }
  if (target) {
    auto last = PadPtr::adopt(gst_element_get_static_pad(previous, "src"));
    ok = ok && gst_pad_link(last.get(), target) == GST_PAD_LINK_OK;
  }
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  return ok;
}

void Run::link_video(GstPad* pad) {
  ElementPtr in_queue = make("queue");
  ElementPtr convert = make("videoconvert");
  ElementPtr format = make("capsfilter");
  ElementPtr out_queue = make("queue");
  ElementPtr encode = make("x264enc");
  if (format) {
    auto i420 = CapsPtr::adopt(gst_caps_from_string("video/x-raw, format=(string)I420"));
    g_object_set(format.get(), "caps", i420.get(), nullptr);
  }
  if (encode) {
    gst_util_set_object_arg(G_OBJECT(encode.get()), "speed-preset", settings_.speed_preset.c_str());
    gst_util_set_object_arg(G_OBJECT(encode.get()), "pass", "qual");
    // In constant-quality mode x264enc also caps the rate at `bitrate` (2 Mbit/s by default),
    // which would cost a portrait HD video much of its detail; without a buffer size x264
    // drops the cap.
    g_object_set(encode.get(), "vbv-buf-capacity", 0u, nullptr);
    // See EncoderSettings for the lookahead and the options.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    g_object_set(encode.get(), "quantizer", settings_.quality, "threads", threads, "rc-lookahead",
                 static_cast<gint>(settings_.lookahead), "option-string",
                 settings_.x264_options.c_str(), nullptr);
  }
  // Raw frames are large: keep the queues short in frames so memory stays bounded.
  for (GstElement* q : {in_queue.get(), out_queue.get()})
    if (q)
      g_object_set(q, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0},
                   nullptr);
  auto mux_pad = PadPtr::adopt(gst_element_request_pad_simple(mux_, "video_%u"));
  // Decoder → queue, and converter → … → muxer; the queue meets the converter at the first
  // frame, when the stream's rotation tag (if any) has come through.
  if (!add_chain(nullptr, {convert.get(), format.get(), out_queue.get(), encode.get()},
                 mux_pad.get())) {
    fail_async("The video stream could not be prepared for encoding.");
    return;
  }
  convert_ = convert.get();
  if (!add_chain(pad, {in_queue.get()}, nullptr)) {
    fail_async("The video stream could not be prepared for encoding.");
    return;
  }
  auto queue_src = PadPtr::adopt(gst_element_get_static_pad(in_queue.get(), "src"));
  gst_pad_add_probe(
      queue_src.get(),
      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      upright_probe, this, nullptr);
  auto layer_pad = PadPtr::adopt(gst_element_get_static_pad(format.get(), "src"));
  gst_pad_add_probe(
      layer_pad.get(),
      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), frame_probe,
      this, nullptr);
  auto encode_pad = PadPtr::adopt(gst_element_get_static_pad(encode.get(), "sink"));
  gst_pad_add_probe(
      encode_pad.get(),
      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      position_probe, this, nullptr);
  if (settings_.first_frame) {
    auto encoded = PadPtr::adopt(gst_element_get_static_pad(encode.get(), "src"));
    gst_pad_add_probe(
        encoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad*, GstPadProbeInfo*, gpointer data) {
          try {
            static_cast<Run*>(data)->settings_.first_frame();
          } catch (...) {
          }
          return GST_PAD_PROBE_REMOVE;
        },
        this, nullptr);
  }
}

void Run::link_audio(GstPad* pad, bool aac) {
  ElementPtr queue = make("queue");
  auto mux_pad = PadPtr::adopt(gst_element_request_pad_simple(mux_, "audio_%u"));
  bool ok;
  if (aac) {
    ElementPtr parse = make("aacparse");
    ok = add_chain(pad, {queue.get(), parse.get()}, mux_pad.get());
  } else {
    ElementPtr encoder = make("avenc_aac");
    if (!encoder) encoder = make("voaacenc");
    if (encoder && g_object_class_find_property(G_OBJECT_GET_CLASS(encoder.get()), "bitrate"))
      g_object_set(encoder.get(), "bitrate", 192000, nullptr);
    ElementPtr convert = make("audioconvert");
    ElementPtr resample = make("audioresample");
    ok = add_chain(pad, {queue.get(), convert.get(), resample.get(), encoder.get()}, mux_pad.get());
  }
  if (!ok) fail_async("The sound could not be prepared for encoding.");
}

void Run::discard_pad(GstPad* pad) {
  ElementPtr sink = make("fakesink");
  g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  add_chain(pad, {sink.get()}, nullptr);
}

void Run::pad_added_cb(GstElement*, GstPad* pad, gpointer data) {
  auto* run = static_cast<Run*>(data);
  try {
    auto caps = CapsPtr::adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = CapsPtr::adopt(gst_pad_query_caps(pad, nullptr));
    const std::string name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    caps.reset();
    std::lock_guard lock(run->link_mutex_);
    // The first video and the first sound stream go into the file; any others are dropped.
    if (name == "video/x-raw" && !run->has_video_) {
      run->has_video_ = true;
      run->link_video(pad);
    } else if ((name == "audio/x-raw" || name == "audio/mpeg") && !run->has_audio_) {
      run->has_audio_ = true;
      run->link_audio(pad, name == "audio/mpeg");
    } else {
      run->discard_pad(pad);
    }
  } catch (...) {
    run->fail_async("The video could not be prepared.");
  }
}

gboolean Run::autoplug_continue_cb(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
  auto* run = static_cast<Run*>(data);
  // The size a demuxer or parser reads from the stream's headers, before any decoder is
  // plugged: a small file declaring 16000 × 16000 never reaches one.
  const GstStructure* s =
      caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  if (!s || !g_str_has_prefix(gst_structure_get_name(s), "video/")) return TRUE;
  auto side = declared_size(caps);
  if (!side || (side->first <= kMaxVideoSide && side->second <= kMaxVideoSide)) return TRUE;
  if (!run->too_large_.exchange(true)) run->fail_async(video_too_large(side->first, side->second));
  return FALSE;  // exposed undecoded, and dropped
}

void Run::no_more_pads_cb(GstElement*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::lock_guard lock(run->link_mutex_);
  if (!run->has_video_ && !run->too_large_)
    run->fail_async("The file holds no video that can be decoded.");
}

GstPadProbeReturn Run::upright_probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* run = static_cast<Run*>(data);
  try {
    return run->turn_upright(pad, info);
  } catch (...) {
    run->fail_async("The video could not be turned upright.");
    return GST_PAD_PROBE_REMOVE;
  }
}

GstPadProbeReturn Run::frame_probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* run = static_cast<Run*>(data);
  try {
    return run->prepare_frame(info);
  } catch (...) {
    run->fail_async("The video frames could not be prepared for encoding.");
    return GST_PAD_PROBE_DROP;
  }
}

GstPadProbeReturn Run::turn_upright(GstPad* pad, GstPadProbeInfo* info) {
  // Events before the first frame stay on the queue's pad and follow it once it is linked.
  if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
      GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
    return GST_PAD_PROBE_OK;
  GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
  gst_pad_sticky_events_foreach(
      pad,
      +[](GstPad*, GstEvent** event, gpointer out) -> gboolean {
        if (GST_EVENT_TYPE(*event) == GST_EVENT_TAG) {
          GstTagList* tags = nullptr;
          gst_event_parse_tag(*event, &tags);
          GstVideoOrientationMethod found;
          if (tags && gst_video_orientation_from_tag(tags, &found))
            *static_cast<GstVideoOrientationMethod*>(out) = found;
        }
        return TRUE;
      },
      &method);
  auto target = PadPtr::adopt(gst_element_get_static_pad(convert_, "sink"));
  bool linked;
  if (method == GST_VIDEO_ORIENTATION_IDENTITY) {
    linked = gst_pad_link(pad, target.get()) == GST_PAD_LINK_OK;
  } else {
    ElementPtr flip = make("videoflip");
    if (flip) g_object_set(flip.get(), "video-direction", method, nullptr);
    linked = add_chain(pad, {flip.get()}, target.get());
  }
  // The buffer (or the end) goes on to the new link, after the events held back.
  if (!linked) fail_async("The video could not be turned upright.");
  return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn Run::prepare_frame(GstPadProbeInfo* info) {
  Layer& layer = layer_;
  std::lock_guard lock(layer.mutex);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      gst_segment_copy_into(segment, &layer.segment);
      return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    // Frames whose size the stream did not declare before decoding are stopped here.
    if (auto side = declared_size(caps);
        side && (side->first > kMaxVideoSide || side->second > kMaxVideoSide)) {
      layer.too_large = true;
      fail_async(video_too_large(side->first, side->second));
      return GST_PAD_PROBE_DROP;
    }
    // H.264 in 4:2:0 needs even sides: a frame with an odd side goes on one pixel larger.
    if (CapsPtr even = layer.take_caps(caps)) {
      // The event that came is given back; one with the even size goes on in its place.
      EventPtr came = EventPtr::adopt(event);
      GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(even.get());
    }
    return GST_PAD_PROBE_OK;
  }

  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (layer.too_large) return GST_PAD_PROBE_DROP;
  if (!layer.ready) {
    if (std::string refused = layer.prepare(page_layers_); !refused.empty()) {
      fail_async(refused);
      return GST_PAD_PROBE_DROP;
    }
  }
  // The layer of the frame's own time, as a player shows it: its stream time. A frame without
  // a time counts as the start of its segment.
  std::uint64_t time = 0;
  if (GST_BUFFER_PTS_IS_VALID(buffer) && layer.segment.format == GST_FORMAT_TIME) {
    const guint64 stream_time =
        gst_segment_to_stream_time(&layer.segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (stream_time != GST_CLOCK_TIME_NONE) time = stream_time;
  }
  const LayerSpan* span = page_layers_.span_at(time, &layer.span_hint);
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  VideoFrameMap frame(&layer.info, buffer, GST_MAP_READWRITE);
  if (!frame) return GST_PAD_PROBE_OK;
  GstVideoFrame* in = frame.get();
  if (span) {
    const YuvLayer& yuv = layer.yuv_of(page_layers_, span->layer);
    const std::vector<LayerRows>* planes[] = {&yuv.luma, &yuv.chroma_u, &yuv.chroma_v};
    for (guint p = 0; p < 3; ++p)
      blend_plane(*planes[p], static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, p)),
                  GST_VIDEO_FRAME_PLANE_STRIDE(in, p), GST_VIDEO_FRAME_COMP_WIDTH(in, p),
                  GST_VIDEO_FRAME_COMP_HEIGHT(in, p));
  }

  // Odd sides: the frame goes on in a larger one, its last column and row repeated.
  BufferPtr even;
  GstBuffer* acquired = nullptr;
  if (layer.odd && layer.pool &&
      gst_buffer_pool_acquire_buffer(layer.pool.get(), &acquired, nullptr) == GST_FLOW_OK) {
    even = BufferPtr::adopt(acquired);
    VideoFrameMap padded(&layer.padded, even.get(), GST_MAP_WRITE);
    if (padded) {
      GstVideoFrame* out = padded.get();
      for (guint p = 0; p < 3; ++p)
        pad_plane(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, p)),
                  GST_VIDEO_FRAME_PLANE_STRIDE(in, p), GST_VIDEO_FRAME_COMP_WIDTH(in, p),
                  GST_VIDEO_FRAME_COMP_HEIGHT(in, p),
                  static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, p)),
                  GST_VIDEO_FRAME_PLANE_STRIDE(out, p), GST_VIDEO_FRAME_COMP_WIDTH(out, p),
                  GST_VIDEO_FRAME_COMP_HEIGHT(out, p));
      padded.unmap();
      gst_buffer_copy_into(even.get(), buffer,
                           GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                           0, static_cast<gsize>(-1));
    } else {
      even.reset();
    }
  }
  frame.unmap();
  if (layer.odd) {
    if (!even) {
      fail_async("The video frames could not be prepared for encoding.");
      return GST_PAD_PROBE_DROP;
    }
    // The frame that came is given back; the larger one goes on in its place.
    BufferPtr came = BufferPtr::adopt(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = even.release();
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Run::position_probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      gst_segment_copy_into(segment, &run->encoder_segment_);
    }
    return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (GST_BUFFER_PTS_IS_VALID(buffer) && run->encoder_segment_.format == GST_FORMAT_TIME) {
    const guint64 stream_time =
        gst_segment_to_stream_time(&run->encoder_segment_, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (stream_time != GST_CLOCK_TIME_NONE)
      run->position_ns_.store(static_cast<gint64>(stream_time));
  }
  return GST_PAD_PROBE_OK;
}

void Run::fail_async(const std::string& message) {
  // Called on a streaming thread: the waiting thread takes it from the bus.
  auto bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
  gst_bus_post(bus.get(), gst_message_new_application(
                              nullptr, gst_structure_new("quorvex-failure", "message",
                                                         G_TYPE_STRING, message.c_str(), nullptr)));
}

ExportResult Run::wait() {
  auto bus = BusPtr::adopt(gst_element_get_bus(pipeline_.get()));
  ExportResult result;
  std::string missing;  // a decoder that is not installed, as GStreamer describes it
  for (;;) {
    auto message = MessagePtr::adopt(
        gst_bus_timed_pop_filtered(bus.get(), 250 * GST_MSECOND,
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                                  GST_MESSAGE_APPLICATION | GST_MESSAGE_ELEMENT)));
    if (!message) {
      // The duration is asked for here, so that whoever shows the progress never waits on
      // the pipeline.
      gint64 duration = 0;
      if (duration_ns_.load() == 0 &&
          gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &duration) && duration > 0)
        duration_ns_.store(duration);
      continue;
    }
    bool end = true;
    switch (GST_MESSAGE_TYPE(message.get())) {
      case GST_MESSAGE_EOS:
        result = {ExportEnd::Finished, {}};
        break;
      case GST_MESSAGE_ERROR: {
        g_autoptr(GError) error = nullptr;
        gst_message_parse_error(message.get(), &error, nullptr);
        result = {ExportEnd::Failed, missing.empty()
                                         ? describe_error(error)
                                         : "The video could not be read: unsupported codec (" +
                                               missing + " is not installed)."};
        break;
      }
      case GST_MESSAGE_ELEMENT:
        end = false;
        if (gst_is_missing_plugin_message(message.get())) {
          g_autofree gchar* description = gst_missing_plugin_message_get_description(message.get());
          if (description && missing.empty()) missing = description;
        }
        break;
      default: {
        const GstStructure* s = gst_message_get_structure(message.get());
        if (s && gst_structure_has_name(s, "quorvex-cancel")) {
          result = {ExportEnd::Cancelled, {}};
        } else if (s && gst_structure_has_name(s, "quorvex-failure")) {
          const char* text = gst_structure_get_string(s, "message");
          result = {ExportEnd::Failed, text ? text : "The export failed."};
        } else {
          end = false;
        }
      }
    }
    if (end) break;
  }
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  if (cancelled_ && result.end != ExportEnd::Finished) result = {ExportEnd::Cancelled, {}};
  return result;
}

void Run::start() {
  // The thread keeps the run alive until `done` has been called.
  std::thread([self = shared_from_this()] {
    ExportResult result;
    if (gst_element_set_state(self->pipeline_.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
      // The bus holds the reason.
      result = self->wait();
      if (result.end == ExportEnd::Finished) result = {ExportEnd::Failed, "The export failed."};
    } else {
      result = self->wait();
    }
    auto done = std::move(self->done_);
    try {
      done(std::move(result));
    } catch (...) {
    }
  }).detach();
}

class GstEncoder final : public VideoEncoder {
 public:
  explicit GstEncoder(EncoderSettings settings) : settings_(std::move(settings)) {}

  std::shared_ptr<VideoExportRun> start(VideoExportJob job,
                                        std::function<void(ExportResult)> done) override {
    ensure_initialised();
    auto run = std::make_shared<Run>(std::move(job), settings_, done);
    if (auto built = run->build(); !built) {
      done({ExportEnd::Failed, built.error()});
      return nullptr;
    }
    run->start();
    return run;
  }

 private:
  EncoderSettings settings_;
};

}  // namespace

void ensure_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::unique_ptr<VideoEncoder> make_encoder(EncoderSettings settings) {
  return std::make_unique<GstEncoder>(std::move(settings));
}

}  // namespace quorvex::gst
