/*
 * Lists the display's monitors, turning GDK's logical geometry into physical pixels with each
 * monitor's integer scale factor: a 1920x1080 monitor at (1920, 0) with scale 2 gives 3840x2160 at
 * (3840, 0).
 */
#include "platform/gtk/monitors.hpp"

namespace platform::gtk {

Result<std::vector<Monitor>> list_monitors(GdkDisplay* display) {
  if (!display) return make_error("no display");
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // A missing monitor is skipped, so the list can be shorter than the count.
    if (!monitor) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // A null model becomes an empty string.
    const char* model = gdk_monitor_get_model(monitor);
    monitors.push_back(Monitor{model ? model : "",
                               PhysicalPosition{area.x * scale, area.y * scale},
                               PhysicalSize{static_cast<std::uint32_t>(area.width * scale),
                                            static_cast<std::uint32_t>(area.height * scale)},
                               static_cast<double>(scale), gdk_monitor_is_primary(monitor) != FALSE});
  }
  return monitors;
}

}  // namespace platform::gtk
