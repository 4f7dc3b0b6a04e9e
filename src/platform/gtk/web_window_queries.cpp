// The window states and the developer tools that pages ask for through the
// page API's window and web-view families.
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_geometry.hpp"

namespace platform::gtk {

Result<bool> WebWindow::is_focused() {
  if (auto r = alive(); !r) return r.error();
  return gtk_window_is_active(gtk_window()) != FALSE;
}

Result<bool> WebWindow::is_minimized() {
  if (auto r = alive(); !r) return r.error();
  return mapped() && (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<std::string> WebWindow::title() {
  if (auto r = alive(); !r) return r.error();
  const char* title = gtk_window_get_title(gtk_window());
  return std::string(title ? title : "");
}

Result<PhysicalPosition> WebWindow::inner_position() {
  if (auto r = alive(); !r) return r.error();
  const int scale = scale_of(window_.get());
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  int x = 0;
  int y = 0;
  if (gtk_widget_get_realized(window_.get()) && gdk_window) {
    gdk_window_get_origin(gdk_window, &x, &y);
  } else {
    // Not on screen yet: where GTK will put it, which has no frame yet.
    gtk_window_get_position(gtk_window(), &x, &y);
  }
  return to_physical(x, y, scale);
}

Result<void> WebWindow::toggle_devtools() {
  if (auto r = alive(); !r) return r;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view()), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view());
  // The inspector's own view exists only while it is open.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return ok();
}

}  // namespace platform::gtk
