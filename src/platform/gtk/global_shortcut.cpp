#include "platform/gtk/global_shortcut.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <string>

namespace platform::gtk {
namespace {

// One registered shortcut: its handler and whether its key is held down.
struct Binding {
  std::function<void(ShortcutState)> handler;
  KeyCode keycode = 0;
  bool held = false;
};

std::string keystring_of(const Shortcut& shortcut) {
  std::string keys;
  if (shortcut.control) keys += "<Ctrl>";
  if (shortcut.shift) keys += "<Shift>";
  if (shortcut.alt) keys += "<Alt>";
  if (shortcut.super) keys += "<Super>";
  std::string key = shortcut.key;
  // The key's own symbol: the lower-case letter, which Shift then changes.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  return keys + key;
}

void on_pressed(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  // A key held down repeats its press until it is let go.
  if (binding->held) return;
  binding->held = true;
  binding->handler(ShortcutState::Pressed);
}

// The release of a grabbed key reaches the root window, which holds the grab.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  const auto* event = static_cast<XEvent*>(native);
  if (event->type == KeyRelease && event->xkey.keycode == binding->keycode && binding->held) {
    binding->held = false;
    binding->handler(ShortcutState::Released);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

Result<void> bind_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || !keybinder_supported()) {
    return make_error("global shortcuts need an X11 display");
  }
  static std::once_flag once;
  std::call_once(once, [] {
    keybinder_init();
    // Key code and modifiers as pressed: Shift is one of the shortcut's
    // modifiers, not a part of its key.
    keybinder_set_use_cooked_accelerators(FALSE);
  });

  const std::string keys = keystring_of(shortcut);
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(keys.c_str(), &keyval, &modifiers);
  if (keyval == 0) return make_error("unknown key in the shortcut " + shortcut.text());

  auto binding = std::make_unique<Binding>();
  binding->handler = std::move(handler);
  binding->keycode = XKeysymToKeycode(gdk_x11_display_get_xdisplay(display), keyval);
  if (!keybinder_bind(keys.c_str(), &on_pressed, binding.get())) {
    return make_error(shortcut.text() + " could not be registered: another program may hold it");
  }
  // Kept until the process ends, as the grab is.
  Binding* kept = binding.release();
  gdk_window_add_filter(gdk_get_default_root_window(), &on_root_event, kept);
  return ok();
}

}  // namespace platform::gtk
