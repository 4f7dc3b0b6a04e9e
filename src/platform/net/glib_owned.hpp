// Small holders for the GLib objects and errors of the network code.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace platform::net_glib {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// One reference to a GObject, released on destruction.
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// The error's text, or `fallback` without one; frees the error.
inline std::string message_of(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

}  // namespace platform::net_glib
