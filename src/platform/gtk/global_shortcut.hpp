// System-wide shortcuts on GTK through keybinder (X11 key grabs). The
// system reports presses only; a key held down repeats no press.
#pragma once

#include "platform/backend.hpp"

#include <functional>

namespace platform::gtk {

// Main thread. Fails when the display has no key grabs (Wayland) or another
// program holds the combination.
Result<void> bind_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler);

}  // namespace platform::gtk
