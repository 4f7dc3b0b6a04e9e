// RAII holders for GLib resources: object references, signal connections,
// strings and errors allocated by GLib.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

namespace platform::gtk {

// One strong reference to a GObject (or a subclass), released on destruction.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a constructor's full reference).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own; a floating reference is sunk.
  static GObjectPtr ref(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A signal handler connected to an object, disconnected on destruction. The
// holder of the connection must keep the object alive for as long.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ && id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
      g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Connects a C function as a signal handler for the instance's whole life.
// The handler's real signature is the signal's; GCallback is the generic
// function type GLib stores.
template <class Handler>
gulong connect_for_life(gpointer instance, const char* signal, Handler* handler, gpointer data) {
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr,
                               G_CONNECT_DEFAULT);
}

// The same, for as long as the returned connection lives.
template <class Handler>
SignalConnection connect_signal(gpointer instance, const char* signal, Handler* handler, gpointer data) {
  return SignalConnection(instance, connect_for_life(instance, signal, handler, data));
}

// Several connections that end together.
class SignalGroup {
 public:
  template <class Handler>
  void connect(gpointer instance, const char* signal, Handler* handler, gpointer data) {
    connections_.push_back(connect_signal(instance, signal, handler, data));
  }
  void clear() { connections_.clear(); }

 private:
  std::vector<SignalConnection> connections_;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A string GLib allocated, freed with g_free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
// A copy of the bytes.
inline GBytesPtr make_bytes(const void* data, std::size_t size) { return GBytesPtr(g_bytes_new(data, size)); }

}  // namespace platform::gtk
