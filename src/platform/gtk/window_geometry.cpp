/*
 * Converts window geometry between GTK's logical units and physical pixels, and centres windows on
 * a monitor's work area. outer_frame reads the frame extents of a realized window, and otherwise
 * the position and size GTK has been asked for; center_window uses that rectangle both to choose
 * the monitor and to compute the centred origin.
 */
#include "platform/gtk/window_geometry.hpp"

#include "platform/gtk/gtk_casts.hpp"

#include <algorithm>
#include <cmath>

namespace platform::gtk {

GdkRectangle outer_frame(GtkWidget* window) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gtk_widget_get_realized(window) && gdk_window) {
    gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
  }
  gtk_window_get_position(as_gtk_window(window), &frame.x, &frame.y);
  gtk_window_get_size(as_gtk_window(window), &frame.width, &frame.height);
  return frame;
}

// Clamped to at least 1, so to_logical never divides by zero.
int scale_of(GtkWidget* window) { return std::max(1, gtk_widget_get_scale_factor(window)); }

PhysicalPosition to_physical(int x, int y, int scale) {
  return PhysicalPosition{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

PhysicalSize to_physical_size(int width, int height, int scale) {
  // Negative sizes become 0 before the unsigned cast, so a width of -5 at scale 2 gives 0 rather
  // than a wrapped value.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width) * scale),
                      static_cast<std::uint32_t>(std::max(0, height) * scale)};
}

int to_logical(std::int64_t physical, int scale) {
  // Rounds to the nearest unit: physical 301 at scale 2 is 150.5, which lround makes 151.
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

namespace {

void move_to_centre_of(GtkWidget* window, GdkMonitor* monitor, const GdkRectangle& frame) {
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // With a work area starting at x 0 and 1920 wide, an 800-wide frame goes to x (1920 - 800) / 2 =
  // 560.
  gtk_window_move(as_gtk_window(window), area.x + (area.width - frame.width) / 2,
                  area.y + (area.height - frame.height) / 2);
}

}  // namespace

void center_window(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  const GdkRectangle frame = outer_frame(window);
  // A window never shown yet is placed by the last move asked for (a
  // restored position, say) whatever its placement policy says: it is moved
  // explicitly too, to the monitor nearest to where it would appear.
  GdkMonitor* monitor = gtk_widget_get_realized(window)
                            ? gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window))
                            : gdk_display_get_monitor_at_point(display, frame.x + frame.width / 2,
                                                               frame.y + frame.height / 2);
  if (!monitor) return;
  move_to_centre_of(window, monitor, frame);
}

}  // namespace platform::gtk
