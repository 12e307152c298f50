#pragma once
// A GObject reference held for as long as its holder lives: taken once (`adopt` for a
// reference the caller already owns, `ref` for a new one) and given back exactly once.
#include <glib-object.h>

#include <utility>

namespace quorvex {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a constructor's or a *_new() result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a reference of its own.
  static GObjectPtr ref(T* object) {
    return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference back now.
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  // Hands the reference to a caller that will give it back (a function that takes ownership).
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace quorvex
