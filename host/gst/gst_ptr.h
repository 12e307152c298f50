#pragma once
// GStreamer references held for as long as their holder lives, as GObjectPtr holds a GObject's:
// ObjectPtr for objects (elements, pads, the bus, buffer pools), MiniPtr for mini objects (caps,
// samples, buffers, events, messages), and the scoped maps of a buffer's memory and of a video
// frame, each given back exactly once.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <utility>

namespace quorvex::gst {

template <class T>
class ObjectPtr {
 public:
  ObjectPtr() = default;
  // Takes over a reference the caller owns. A floating one (an element fresh from its factory,
  // a new pipeline) is sunk first, so the holder owns it in full: a bin the element is added to
  // then takes a reference of its own, and an element that never reaches a bin is freed here.
  static ObjectPtr adopt(T* object) {
    if (object && g_object_is_floating(object)) gst_object_ref_sink(object);
    return ObjectPtr(object);
  }
  // Takes a reference of its own (sinking a floating one, which then belongs to nobody else).
  static ObjectPtr ref(T* object) {
    return ObjectPtr(object ? static_cast<T*>(gst_object_ref_sink(object)) : nullptr);
  }

  ObjectPtr(const ObjectPtr& other) : object_(other.object_) {
    if (object_) gst_object_ref(object_);
  }
  ObjectPtr(ObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectPtr& operator=(ObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference back now.
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) gst_object_unref(object);
  }
  // Hands the reference to a caller that will give it back (a function that takes ownership).
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit ObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

using ElementPtr = ObjectPtr<GstElement>;
using PadPtr = ObjectPtr<GstPad>;
using BusPtr = ObjectPtr<GstBus>;
using BufferPoolPtr = ObjectPtr<GstBufferPool>;

template <class T>
class MiniPtr {
 public:
  MiniPtr() = default;
  // Takes over a reference the caller owns (a *_new(), *_copy() or transfer-full result).
  static MiniPtr adopt(T* object) { return MiniPtr(object); }
  // Takes a reference of its own.
  static MiniPtr ref(T* object) {
    if (object) gst_mini_object_ref(GST_MINI_OBJECT_CAST(object));
    return MiniPtr(object);
  }

  MiniPtr(const MiniPtr& other) : object_(other.object_) {
    if (object_) gst_mini_object_ref(GST_MINI_OBJECT_CAST(object_));
  }
  MiniPtr(MiniPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  MiniPtr& operator=(MiniPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~MiniPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (T* object = std::exchange(object_, nullptr))
      gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
  }
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit MiniPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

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
