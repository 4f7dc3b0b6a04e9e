// End-to-end test pieces: the top-level windows of the display ($DISPLAY),
// watched through Xlib. The watch records every top-level window mapped,
// unmapped or destroyed from its start on, in the display's own order of
// events, with the title, size, position and process of each window at its mapping.
// It expects no window manager (a virtual display): top-level windows are
// then the root window's own children.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace test::e2e {

struct WindowEvent {
  enum class Kind { Mapped, Unmapped, Destroyed };
  Kind kind;
  unsigned long window;
  // Read when the event is taken in; empty or zero when the window had gone.
  std::string title;
  int width = 0;
  int height = 0;
  pid_t pid = 0;  // _NET_WM_PID
  // Where the window was mapped, on the root window.
  int x = 0;
  int y = 0;
};

class WindowWatch {
 public:
  // Throws when the display cannot be opened.
  WindowWatch();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // The display connection: readable when events arrive (for Waiter::until).
  int fd() const;
  // Takes in the events that have arrived; every event so far.
  const std::vector<WindowEvent>& refresh();
  const std::vector<WindowEvent>& events() const { return events_; }
  // The index of the first event from `from` on for which `match` holds.
  std::optional<std::size_t> find(const std::function<bool(const WindowEvent&)>& match, std::size_t from = 0) const;

  // Whether the window is mapped and viewable now.
  bool viewable(unsigned long window) const;
  // Presses and releases the first mouse button at (x, y) inside the window,
  // with the named keys ("Control_L", "Shift_L", …) held down meanwhile.
  void click(unsigned long window, int x, int y, std::initializer_list<const char*> held_keys = {}) const;
  // Asks the window to close, as a window manager's close button does
  // (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const;

 private:
  WindowEvent mapped(unsigned long window) const;

  Display* display_;
  std::vector<WindowEvent> events_;
};

}  // namespace test::e2e
