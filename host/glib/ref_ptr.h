#pragma once
// A counted reference held for as long as its holder lives: taken once (`adopt` for a reference
// the caller already owns, `ref` for a new one) and given back exactly once. `Refs` says how
// the library counts: its static `adopt(T*)` (what taking over an owned reference does),
// `take(T*)` (a new reference for `ref`), `copy(T*)` (one more, for a copy) and `give_back(T*)`.
// GObjectPtr (gobject_ptr.h) and GStreamer's holders (gst/gst_ptr.h) are this holder.
#include <utility>

namespace quorvex {

template <class T, class Refs>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* object) { return RefPtr(object ? Refs::adopt(object) : nullptr); }
  static RefPtr ref(T* object) { return RefPtr(object ? Refs::take(object) : nullptr); }

  RefPtr(const RefPtr& other) : object_(other.object_) {
    if (object_) Refs::copy(object_);
  }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~RefPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference back now.
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) Refs::give_back(object);
  }
  // Hands the reference to a caller that will give it back (a function that takes ownership).
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace quorvex
