/*
 * Opens an Xlib connection, subscribes to structure changes of the root window's children, and
 * turns map, unmap and destroy events into WindowEvent records kept in arrival order. refresh
 * drains the connection's queue, and each map is looked up at that moment for its title, pid and
 * geometry. find scans the recorded list by index, so a caller can resume after an earlier match.
 * click injects pointer and key input through XTest, and request_close sends a close request; both
 * flush so the server gets them at once.
 */
#include "support/e2e_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test::e2e {
namespace {

// A window can go between its event and the queries about it: such errors
// leave the answer empty instead of ending the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The property's bytes, or empty when the window has no such property.
std::string property_bytes(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // This reads up to 4096 32-bit units from offset 0 without deleting them. A property of another
  // type comes back with actual_type different from type and counts as empty.
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format, &count, &after,
                         &data) != Success) {
    return {};
  }
  std::string bytes;
  if (data && actual_type == type) {
    // Xlib hands 32-bit items back as C longs, so one CARDINAL takes sizeof(long) bytes, which is
    // 8 on a 64-bit build; format 8 or 16 takes 1 or 2 bytes.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    bytes.assign(reinterpret_cast<const char*>(data), count * unit);
  }
  if (data) XFree(data);
  return bytes;
}

}  // namespace

WindowWatch::WindowWatch() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the display (is DISPLAY set?)");
  // The handler is process-wide and covers every Xlib connection in the process, not only this
  // one.
  XSetErrorHandler(ignore_error);
  // Only map, unmap and destroy of the root's direct children are reported, and those children are
  // the top-level windows when there is no window manager.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // The selection takes effect before the constructor returns, so windows mapped afterwards are
  // not missed.
  XSync(display_, False);
}

WindowWatch::~WindowWatch() { XCloseDisplay(display_); }

int WindowWatch::fd() const { return ConnectionNumber(display_); }

WindowEvent WindowWatch::mapped(unsigned long window) const {
  WindowEvent event{WindowEvent::Kind::Mapped, window, {}, 0, 0, 0};
  // The UTF-8 _NET_WM_NAME is preferred, and WM_NAME is tried only when it comes back empty.
  event.title = property_bytes(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                               XInternAtom(display_, "UTF8_STRING", False));
  if (event.title.empty()) event.title = property_bytes(display_, window, XA_WM_NAME, XA_STRING);
  const std::string pid = property_bytes(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL);
  // The pid arrives as one long, so at least sizeof(long) bytes must be present before it is read.
  if (pid.size() >= sizeof(long)) event.pid = static_cast<pid_t>(*reinterpret_cast<const long*>(pid.data()));
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes)) {
    event.width = attributes.width;
    event.height = attributes.height;
    // Attribute x and y are relative to the parent, which is the root for a top-level window here.
    event.x = attributes.x;
    event.y = attributes.y;
  }
  return event;
}

const std::vector<WindowEvent>& WindowWatch::refresh() {
  // XPending flushes and reads what the connection holds; the queries below
  // may queue further events, which the loop then takes in too.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case MapNotify:
        // The window is queried when the event is taken in, not when it happened, so a window
        // already gone gives an empty record.
        events_.push_back(mapped(event.xmap.window));
        break;
      case UnmapNotify:
        events_.push_back({WindowEvent::Kind::Unmapped, event.xunmap.window});
        break;
      case DestroyNotify:
        events_.push_back({WindowEvent::Kind::Destroyed, event.xdestroywindow.window});
        break;
      // Other notify types, such as configure or reparent, are dropped.
      default:
        break;
    }
  }
  return events_;
}

std::optional<std::size_t> WindowWatch::find(const std::function<bool(const WindowEvent&)>& match,
                                             std::size_t from) const {
  // Nothing is refreshed here. Pass the index of the last match plus one to find the next
  // occurrence.
  for (std::size_t i = from; i < events_.size(); ++i) {
    if (match(events_[i])) return i;
  }
  return std::nullopt;
}

bool WindowWatch::viewable(unsigned long window) const {
  XWindowAttributes attributes;
  // A window that has gone fails the query and counts as not viewable.
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

void WindowWatch::click(unsigned long window, int x, int y, std::initializer_list<const char*> held_keys) const {
  int root_x = 0, root_y = 0;
  Window child = None;
  // XTest motion uses root coordinates, so the point inside the window is translated first.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
  std::vector<unsigned int> keys;
  for (const char* name : held_keys) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
    if (code == 0) throw std::runtime_error(std::string("no key code for ") + name);
    keys.push_back(code);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
  }
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  // Keys are released in reverse order: Control_L then Shift_L pressed means Shift_L is released
  // first.
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) XTestFakeKeyEvent(display_, *key, False, CurrentTime);
  XFlush(display_);
}

void WindowWatch::request_close(unsigned long window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

}  // namespace test::e2e
