// Window positions and sizes: GTK works in logical units, the platform in
// physical pixels (logical units times the window's scale factor).
#pragma once

#include "platform/base/types.hpp"

#include <gtk/gtk.h>

namespace platform::gtk {

// The outer rectangle (frame included) in logical units. Before the window
// is first realized, where and how big GTK will make it.
GdkRectangle outer_frame(GtkWidget* window);

int scale_of(GtkWidget* window);
PhysicalPosition to_physical(int x, int y, int scale);
PhysicalSize to_physical_size(int width, int height, int scale);
int to_logical(std::int64_t physical, int scale);

// Moves the window to the centre of the work area of its current monitor;
// for a window never shown yet, the monitor nearest to where it would
// appear. It holds when the window is first shown.
void center_window(GtkWidget* window);

}  // namespace platform::gtk
