// System-wide shortcuts on GTK through keybinder (X11 key grabs). Each press
// and its release are reported, both on the main thread; a key held down
// repeats no press until it is let go.
#pragma once

#include "platform/core/backend.hpp"

#include <functional>

namespace platform::gtk {

// Main thread. Fails when the display has no key grabs (Wayland) or another
// program holds the combination.
Result<void> bind_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler);

}  // namespace platform::gtk
