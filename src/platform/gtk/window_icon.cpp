/*
 * Builds a GdkPixbuf from an Image's tightly packed 8-bit RGBA rows and makes it GTK's default
 * window icon.
 */
#include "platform/gtk/window_icon.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

namespace platform::gtk {

void set_default_window_icon(const Image& icon) {
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  // The stride is width times 4, so the buffer must hold exactly width * 4 * height bytes; a 2x2
  // icon needs 16.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != row * icon.height) return;
  auto bytes = make_bytes(icon.rgba.data(), icon.rgba.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      static_cast<int>(row)));
  gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace platform::gtk
