// The GStreamer pipeline of a video export:
//
//   fdsrc → decodebin ─ video → queue → videoflip(auto) → videoconvert → I420 [caption layer]
//                     │         → videocrop(to even size) → queue → x264enc → mp4mux → fdsink
//                     └ audio → queue → aacparse (AAC as it is) ─────────────→ mp4mux
//                               or audioconvert → audioresample → AAC encoder → mp4mux
//
// Decoding, the layer and encoding run on threads of their own (the queues split them), so
// both cores stay busy. The layer is blended in YUV on the rows the bars cover, with the
// source's own matrix and range, so every pixel outside the bars leaves as it came in; the
// encoder tags the output with the source's colorimetry.
#include "gst/gst_video_encoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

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

YuvLayer make_yuv_layer(const std::uint8_t* rgba, int width, int height, int stride, double kr,
                        double kb, bool full_range) {
  YuvLayer layer;
  layer.width = width;
  layer.height = height;
  const double kg = 1 - kr - kb;
  const double y_scale = full_range ? 255 : 219, y_offset = full_range ? 0 : 16;
  const double c_scale = full_range ? 255 : 224;
  auto opaque_anywhere = [&](int y) {
    const std::uint8_t* p = rgba + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      if (p[4 * x + 3]) return true;
    return false;
  };
  // Only the rows a bar touches are kept, row by row, so a full-size layer costs no more
  // memory than its bars.
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
  std::vector<std::uint16_t> value(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (!opaque_anywhere(y)) continue;
    const std::uint8_t* p = rgba + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const double luma = (kr * p[0] + kg * p[1] + kb * p[2]) / 255.0;
      alpha[x] = p[3];
      value[x] = static_cast<std::uint16_t>(clamp_byte(y_offset + y_scale * luma) * p[3]);
    }
    add_row(layer.luma, y, width, alpha.data(), value.data());
  }

  // Chroma: each sample covers up to 2 × 2 pixels; its opacity is their mean, its colour their
  // colours weighted by opacity.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint8_t> calpha(static_cast<std::size_t>(cw));
  std::vector<std::uint16_t> cu(calpha.size()), cv(calpha.size());
  for (int cy = 0; cy < ch; ++cy) {
    const int rows = std::min(2, height - 2 * cy);
    if (!opaque_anywhere(2 * cy) && (rows < 2 || !opaque_anywhere(2 * cy + 1))) continue;
    for (int cx = 0; cx < cw; ++cx) {
      double sum_a = 0, sum_u = 0, sum_v = 0;
      int n = 0;
      for (int dy = 0; dy < rows; ++dy)
        for (int dx = 0; dx < 2 && 2 * cx + dx < width; ++dx) {
          const std::uint8_t* p = rgba + static_cast<std::size_t>(2 * cy + dy) * stride +
                                  static_cast<std::size_t>(2 * cx + dx) * 4;
          const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
          const double luma = kr * r + kg * g + kb * b;
          sum_a += p[3];
          sum_u += p[3] * (128 + c_scale * (b - luma) / (2 * (1 - kb)));
          sum_v += p[3] * (128 + c_scale * (r - luma) / (2 * (1 - kr)));
          ++n;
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

namespace {

// ---- GStreamer helpers ------------------------------------------------------------------------

GstElement* make(const char* factory, const char* name = nullptr) {
  return gst_element_factory_make(factory, name);
}

std::string describe_error(GError* error, const std::string& debug) {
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
  (void)debug;
  return text;
}

struct Layer {
  std::mutex mutex;
  GdkPixbuf* pixbuf = nullptr;  // as decoded, RGBA
  YuvLayer yuv;                 // for the current frame size and colorimetry
  GstVideoInfo info{};
  bool ready = false;

  ~Layer() {
    if (pixbuf) g_object_unref(pixbuf);
  }

  // Converts the layer for frames of `info`; a layer of another size is scaled to the frame.
  void prepare(const GstVideoInfo& frame) {
    info = frame;
    const int w = GST_VIDEO_INFO_WIDTH(&frame), h = GST_VIDEO_INFO_HEIGHT(&frame);
    GdkPixbuf* source = pixbuf;
    GdkPixbuf* scaled = nullptr;
    if (gdk_pixbuf_get_width(source) != w || gdk_pixbuf_get_height(source) != h)
      source = scaled = gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_BILINEAR);
    gdouble kr = 0.2126, kb = 0.0722;  // BT.709 unless the frame says otherwise
    gst_video_color_matrix_get_Kr_Kb(frame.colorimetry.matrix, &kr, &kb);
    const bool full = frame.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    yuv = make_yuv_layer(gdk_pixbuf_read_pixels(source), w, h, gdk_pixbuf_get_rowstride(source), kr,
                         kb, full);
    if (scaled) g_object_unref(scaled);
    ready = true;
  }
};

// One running export.
class Run final : public VideoExportRun, public std::enable_shared_from_this<Run> {
 public:
  Run(VideoExportJob job, EncoderSettings settings, std::function<void(ExportResult)> done)
      : job_(std::move(job)), settings_(std::move(settings)), done_(std::move(done)) {}

  ~Run() override {
    if (pipeline_) gst_object_unref(pipeline_);
  }

  Result<void> build();
  void start();

  void cancel() override {
    cancelled_ = true;
    if (GstBus* bus = pipeline_ ? gst_element_get_bus(pipeline_) : nullptr) {
      gst_bus_post(bus,
                   gst_message_new_application(nullptr, gst_structure_new_empty("quorvex-cancel")));
      gst_object_unref(bus);
    }
  }

  double position_seconds() const override { return position_ns_.load() / 1e9; }

  double duration_seconds() const override { return duration_ns_.load() / 1e9; }

 private:
  static void pad_added_cb(GstElement*, GstPad* pad, gpointer data);
  static void no_more_pads_cb(GstElement*, gpointer data);
  static GstPadProbeReturn layer_probe(GstPad*, GstPadProbeInfo* info, gpointer data);
  static GstPadProbeReturn crop_probe(GstPad*, GstPadProbeInfo* info, gpointer data);
  static GstPadProbeReturn position_probe(GstPad*, GstPadProbeInfo* info, gpointer data);

  void link_video(GstPad* pad);
  void link_audio(GstPad* pad, bool aac);
  void discard_pad(GstPad* pad);
  bool add_chain(GstPad* pad, std::initializer_list<GstElement*> chain, GstPad* target);
  void fail_async(const std::string& message);
  ExportResult wait();

  VideoExportJob job_;
  EncoderSettings settings_;
  std::function<void(ExportResult)> done_;
  GstElement* pipeline_ = nullptr;
  GstElement* mux_ = nullptr;
  GstElement* crop_ = nullptr;
  Layer layer_;
  std::mutex link_mutex_;
  bool has_video_ = false, has_audio_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<gint64> position_ns_{0};
  std::atomic<gint64> duration_ns_{0};
  GstSegment encoder_segment_{};
};

Result<void> Run::build() {
  // The layer first: a picture the page drew, decoded once.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  bool loaded =
      loader &&
      gdk_pixbuf_loader_write(loader, job_.layer_png.data(), job_.layer_png.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error);
  if (loaded) {
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    loaded = decoded != nullptr;
    if (loaded)
      layer_.pixbuf = gdk_pixbuf_get_has_alpha(decoded)
                          ? GDK_PIXBUF(g_object_ref(decoded))
                          : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  }
  g_clear_error(&error);
  if (loader) g_object_unref(loader);
  if (!loaded) return fail("The caption layer is not a readable PNG picture.");

  pipeline_ = gst_pipeline_new("video-export");
  GstElement* source = make("fdsrc");
  GstElement* decode = make("decodebin");
  mux_ = make("mp4mux");
  GstElement* sink = make("fdsink");
  if (!source || !decode || !mux_ || !sink) {
    for (GstElement* e : {source, decode, mux_, sink})
      if (e) gst_object_unref(e);
    return fail("The video encoder is not installed completely (GStreamer plug-ins missing).");
  }
  g_object_set(source, "fd", job_.source->fd(), nullptr);
  // Decoding stops at raw video, raw audio, and AAC, which goes into the file as it is.
  GstCaps* stop =
      gst_caps_from_string("video/x-raw(ANY); audio/x-raw(ANY); audio/mpeg, mpegversion=(int)4");
  g_object_set(decode, "caps", stop, nullptr);
  gst_caps_unref(stop);
  g_object_set(mux_, "faststart", TRUE, "faststart-file", job_.scratch_path.c_str(), nullptr);
  g_object_set(sink, "fd", job_.output->fd(), "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), source, decode, mux_, sink, nullptr);
  if (!gst_element_link(source, decode) || !gst_element_link(mux_, sink))
    return fail("The video pipeline could not be assembled.");
  g_signal_connect(decode, "pad-added", G_CALLBACK(pad_added_cb), this);
  g_signal_connect(decode, "no-more-pads", G_CALLBACK(no_more_pads_cb), this);
  return {};
}

bool Run::add_chain(GstPad* pad, std::initializer_list<GstElement*> chain, GstPad* target) {
  for (GstElement* e : chain)
    if (!e) {
      for (GstElement* other : chain)
        if (other) gst_object_unref(other);
      if (target) gst_object_unref(target);
      return false;
    }
  GstElement* previous = nullptr;
  for (GstElement* e : chain) {
    gst_bin_add(GST_BIN(pipeline_), e);
    if (previous && !gst_element_link(previous, e)) return false;
    previous = e;
  }
  GstPad* first = gst_element_get_static_pad(*chain.begin(), "sink");
  bool ok = gst_pad_link(pad, first) == GST_PAD_LINK_OK;
  gst_object_unref(first);
  if (target) {
    GstPad* last = gst_element_get_static_pad(previous, "src");
    ok = ok && gst_pad_link(last, target) == GST_PAD_LINK_OK;
    gst_object_unref(last);
    gst_object_unref(target);
  }
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  return ok;
}

void Run::link_video(GstPad* pad) {
  GstElement* in_queue = make("queue");
  GstElement* flip = make("videoflip");
  GstElement* convert = make("videoconvert");
  GstElement* format = make("capsfilter");
  crop_ = make("videocrop");
  GstElement* out_queue = make("queue");
  GstElement* encode = make("x264enc");
  if (flip) gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
  if (format) {
    GstCaps* i420 = gst_caps_from_string("video/x-raw, format=(string)I420");
    g_object_set(format, "caps", i420, nullptr);
    gst_caps_unref(i420);
  }
  if (encode) {
    gst_util_set_object_arg(G_OBJECT(encode), "speed-preset", settings_.speed_preset.c_str());
    gst_util_set_object_arg(G_OBJECT(encode), "pass", "qual");
    // In constant-quality mode x264enc also caps the rate at `bitrate` (2 Mbit/s by default),
    // which would cost a portrait HD video much of its detail; without a buffer size x264
    // drops the cap.
    g_object_set(encode, "vbv-buf-capacity", 0u, nullptr);
    // A short lookahead: see EncoderSettings::x264_options.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    g_object_set(encode, "quantizer", settings_.quality, "threads", threads, "rc-lookahead", 5,
                 "option-string", settings_.x264_options.c_str(), nullptr);
  }
  // Raw frames are large: keep the queues short in frames so memory stays bounded.
  for (GstElement* q : {in_queue, out_queue})
    if (q)
      g_object_set(q, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0},
                   nullptr);
  GstPad* mux_pad = gst_element_request_pad_simple(mux_, "video_%u");
  if (!add_chain(pad, {in_queue, flip, convert, format, crop_, out_queue, encode}, mux_pad)) {
    fail_async("The video stream could not be prepared for encoding.");
    return;
  }
  GstPad* layer_pad = gst_element_get_static_pad(format, "src");
  gst_pad_add_probe(layer_pad, GST_PAD_PROBE_TYPE_BUFFER, layer_probe, this, nullptr);
  gst_object_unref(layer_pad);
  GstPad* crop_pad = gst_element_get_static_pad(crop_, "sink");
  gst_pad_add_probe(crop_pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, crop_probe, this, nullptr);
  gst_object_unref(crop_pad);
  GstPad* encode_pad = gst_element_get_static_pad(encode, "sink");
  gst_pad_add_probe(
      encode_pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      position_probe, this, nullptr);
  gst_object_unref(encode_pad);
}

void Run::link_audio(GstPad* pad, bool aac) {
  GstElement* queue = make("queue");
  GstPad* mux_pad = gst_element_request_pad_simple(mux_, "audio_%u");
  bool ok;
  if (aac) {
    ok = add_chain(pad, {queue, make("aacparse")}, mux_pad);
  } else {
    GstElement* encoder = make("avenc_aac");
    if (!encoder) encoder = make("voaacenc");
    if (encoder && g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "bitrate"))
      g_object_set(encoder, "bitrate", 192000, nullptr);
    ok = add_chain(pad, {queue, make("audioconvert"), make("audioresample"), encoder}, mux_pad);
  }
  if (!ok) fail_async("The sound could not be prepared for encoding.");
}

void Run::discard_pad(GstPad* pad) {
  GstElement* sink = make("fakesink");
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  add_chain(pad, {sink}, nullptr);
}

void Run::pad_added_cb(GstElement*, GstPad* pad, gpointer data) {
  auto* run = static_cast<Run*>(data);
  try {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const std::string name = gst_structure_get_name(s);
    gst_caps_unref(caps);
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

void Run::no_more_pads_cb(GstElement*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::lock_guard lock(run->link_mutex_);
  if (!run->has_video_) run->fail_async("The file holds no video that can be decoded.");
}

GstPadProbeReturn Run::layer_probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  std::lock_guard lock(run->layer_.mutex);
  if (!run->layer_.ready) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo frame;
    const bool ok = caps && gst_video_info_from_caps(&frame, caps);
    if (caps) gst_caps_unref(caps);
    if (!ok) return GST_PAD_PROBE_OK;
    run->layer_.prepare(frame);
  }
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &run->layer_.info, buffer, GST_MAP_READWRITE))
    return GST_PAD_PROBE_OK;
  const YuvLayer& layer = run->layer_.yuv;
  const std::vector<LayerRows>* planes[] = {&layer.luma, &layer.chroma_u, &layer.chroma_v};
  for (guint p = 0; p < 3; ++p)
    blend_plane(*planes[p], static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)),
                GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p), GST_VIDEO_FRAME_COMP_WIDTH(&frame, p),
                GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p));
  gst_video_frame_unmap(&frame);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn Run::crop_probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstVideoInfo frame;
  if (!gst_video_info_from_caps(&frame, caps)) return GST_PAD_PROBE_OK;
  // H.264 in 4:2:0 needs even sides: an odd last column or row is cut off.
  g_object_set(run->crop_, "right", GST_VIDEO_INFO_WIDTH(&frame) % 2, "bottom",
               GST_VIDEO_INFO_HEIGHT(&frame) % 2, nullptr);
  // A new size or colorimetry needs a new layer.
  std::lock_guard lock(run->layer_.mutex);
  run->layer_.ready = false;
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
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_post(bus, gst_message_new_application(
                        nullptr, gst_structure_new("quorvex-failure", "message", G_TYPE_STRING,
                                                   message.c_str(), nullptr)));
  gst_object_unref(bus);
}

ExportResult Run::wait() {
  GstBus* bus = gst_element_get_bus(pipeline_);
  ExportResult result;
  std::string missing;  // a decoder that is not installed, as GStreamer describes it
  for (;;) {
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 250 * GST_MSECOND,
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR |
                                                  GST_MESSAGE_APPLICATION | GST_MESSAGE_ELEMENT));
    if (!message) {
      // The duration is asked for here, so that whoever shows the progress never waits on
      // the pipeline.
      gint64 duration = 0;
      if (duration_ns_.load() == 0 &&
          gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
        duration_ns_.store(duration);
      continue;
    }
    bool end = true;
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        result = {ExportEnd::Finished, {}};
        break;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        result = {ExportEnd::Failed, missing.empty()
                                         ? describe_error(error, debug ? debug : "")
                                         : "The video could not be read: unsupported codec (" +
                                               missing + " is not installed)."};
        g_clear_error(&error);
        g_free(debug);
        break;
      }
      case GST_MESSAGE_ELEMENT:
        end = false;
        if (gst_is_missing_plugin_message(message)) {
          gchar* description = gst_missing_plugin_message_get_description(message);
          if (description && missing.empty()) missing = description;
          g_free(description);
        }
        break;
      default: {
        const GstStructure* s = gst_message_get_structure(message);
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
    gst_message_unref(message);
    if (end) break;
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (cancelled_ && result.end != ExportEnd::Finished) result = {ExportEnd::Cancelled, {}};
  return result;
}

void Run::start() {
  // The thread keeps the run alive until `done` has been called.
  std::thread([self = shared_from_this()] {
    ExportResult result;
    if (gst_element_set_state(self->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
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
