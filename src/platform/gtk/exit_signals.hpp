// The signals by which a desktop session, a terminal or Ctrl+C asks the
// program to end (SIGTERM, SIGHUP, SIGINT), heard on the main loop through
// GLib's Unix signal sources, so what they start runs as ordinary main-loop
// code rather than inside a signal handler. Once the watch is gone they take
// their default action again: one that arrives after the loop ended ends
// the process at once.
#pragma once

#include <glib.h>

#include <array>
#include <functional>

namespace platform::gtk {

class ExitSignalWatch {
 public:
  // `heard` runs on the main loop with the signal's number, once for one or
  // more of the same signal that arrived since it last ran.
  explicit ExitSignalWatch(std::function<void(int signal)> heard);
  ~ExitSignalWatch();
  ExitSignalWatch(const ExitSignalWatch&) = delete;
  ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

 private:
  struct Source {
    ExitSignalWatch* watch = nullptr;
    int signal = 0;
    guint id = 0;
  };
  static gboolean on_signal(gpointer source);

  std::function<void(int)> heard_;
  std::array<Source, 3> sources_;
};

}  // namespace platform::gtk
