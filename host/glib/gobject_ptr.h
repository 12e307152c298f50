#pragma once
// A GObject reference held for as long as its holder lives (see ref_ptr.h).
#include <glib-object.h>

#include "glib/ref_ptr.h"

namespace quorvex {

struct GObjectRefs {
  template <class T>
  static T* adopt(T* object) {
    return object;
  }
  template <class T>
  static T* take(T* object) {
    return static_cast<T*>(g_object_ref(object));
  }
  template <class T>
  static void copy(T* object) {
    g_object_ref(object);
  }
  template <class T>
  static void give_back(T* object) {
    g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = RefPtr<T, GObjectRefs>;

}  // namespace quorvex
