#pragma once
// A signal handler that owns its data: the data is deleted when the handler goes (the instance
// is finalized or the handler disconnected), whatever the toolkit.
#include <glib-object.h>

namespace quorvex {

template <class Data>
gulong connect_owning(gpointer instance, const char* signal, GCallback callback, Data* data) {
  return g_signal_connect_data(
      instance, signal, callback, data,
      +[](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, GConnectFlags{});
}

// What a close request calls: `fn(data)`, which returns TRUE to keep the window open.
using CloseRequest = gboolean (*)(gpointer data);
struct CloseRequestCall {
  CloseRequest fn;
  gpointer data;
  gboolean operator()() const { return fn(data); }
};

}  // namespace quorvex
