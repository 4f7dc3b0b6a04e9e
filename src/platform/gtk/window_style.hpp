// Window decorations that GTK sets through CSS or the window manager's hints.
#pragma once

#include "platform/base/types.hpp"

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// "window { background-color: rgba(…); }", written without the locale's
// decimal separator.
std::string background_css(Rgba color);
void apply_background(GtkWidget* window, Rgba color);

// Removes the maximise function from the window manager's frame; the window
// must be realized.
void disable_maximize(GtkWidget* window);

}  // namespace platform::gtk
