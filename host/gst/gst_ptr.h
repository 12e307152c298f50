#pragma once
// GStreamer references held for as long as their holder lives, as GObjectPtr holds a GObject's:
// ObjectPtr for objects (elements, pads, the bus, buffer pools), MiniPtr for mini objects (caps,
// samples, buffers, events, messages), and the scoped maps of a buffer's memory and of a video
// frame, each given back exactly once.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <utility>

#include "glib/ref_ptr.h"

namespace quorvex::gst {

// Objects: a floating reference (an element fresh from its factory, a new pipeline) is sunk
// when adopted, so the holder owns it in full: a bin the element is added to then takes a
// reference of its own, and an element that never reaches a bin is freed here. `ref` sinks a
// floating one too (it then belongs to nobody else).
struct ObjectRefs {
  template <class T>
  static T* adopt(T* object) {
    if (g_object_is_floating(object)) gst_object_ref_sink(object);
    return object;
  }
  template <class T>
  static T* take(T* object) {
    return static_cast<T*>(gst_object_ref_sink(object));
  }
  template <class T>
  static void copy(T* object) {
    gst_object_ref(object);
  }
  template <class T>
  static void give_back(T* object) {
    gst_object_unref(object);
  }
};

// Mini objects: a *_new(), *_copy() or transfer-full result is adopted as it is.
struct MiniRefs {
  template <class T>
  static T* adopt(T* object) {
    return object;
  }
  template <class T>
  static T* take(T* object) {
    gst_mini_object_ref(GST_MINI_OBJECT_CAST(object));
    return object;
  }
  template <class T>
  static void copy(T* object) {
    gst_mini_object_ref(GST_MINI_OBJECT_CAST(object));
  }
  template <class T>
  static void give_back(T* object) {
    gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
  }
};

template <class T>
using ObjectPtr = RefPtr<T, ObjectRefs>;
template <class T>
using MiniPtr = RefPtr<T, MiniRefs>;

using ElementPtr = ObjectPtr<GstElement>;
using PadPtr = ObjectPtr<GstPad>;
using BusPtr = ObjectPtr<GstBus>;
using BufferPoolPtr = ObjectPtr<GstBufferPool>;

using CapsPtr = MiniPtr<GstCaps>;
using SamplePtr = MiniPtr<GstSample>;
using BufferPtr = MiniPtr<GstBuffer>;
using EventPtr = MiniPtr<GstEvent>;
using MessagePtr = MiniPtr<GstMessage>;

// A buffer's memory mapped for as long as the holder lives (or until unmap()); the buffer must
// outlive the map.
class BufferMap {
 public:
  BufferMap(GstBuffer* buffer, GstMapFlags flags)
      : buffer_(buffer), mapped_(buffer && gst_buffer_map(buffer, &info_, flags)) {}
  BufferMap(const BufferMap&) = delete;
  BufferMap& operator=(const BufferMap&) = delete;
  ~BufferMap() { unmap(); }

  explicit operator bool() const { return mapped_; }
  guint8* data() const { return info_.data; }
  gsize size() const { return info_.size; }
  void unmap() {
    if (std::exchange(mapped_, false)) gst_buffer_unmap(buffer_, &info_);
  }

 private:
  GstBuffer* buffer_;
  GstMapInfo info_{};
  bool mapped_;
};

// A video frame's planes mapped for as long as the holder lives (or until unmap()); the frame
// holds a reference to its buffer meanwhile.
class VideoFrameMap {
 public:
  VideoFrameMap(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags)
      : mapped_(gst_video_frame_map(&frame_, info, buffer, flags)) {}
  VideoFrameMap(const VideoFrameMap&) = delete;
  VideoFrameMap& operator=(const VideoFrameMap&) = delete;
  ~VideoFrameMap() { unmap(); }

  explicit operator bool() const { return mapped_; }
  GstVideoFrame* get() { return &frame_; }
  void unmap() {
    if (std::exchange(mapped_, false)) gst_video_frame_unmap(&frame_);
  }

 private:
  GstVideoFrame frame_{};
  bool mapped_;
};

}  // namespace quorvex::gst
