// The desktop's default handler for a URI: GIO looks up the handler of the
// URI's scheme (mimeapps.list, desktop entries) and starts it with the URI
// as one argument; no shell ever sees the URI.
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gate/quoted_text.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace platform::gtk {

Result<void> GtkBackend::open_uri(const std::string& uri) {
  // With a display, the launch context gives the handler the display and a
  // start-up notification.
  GObjectPtr<GdkAppLaunchContext> launch;
  if (GdkDisplay* display = display_open_ ? gdk_display_get_default() : nullptr) {
    launch = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  }
  GError* raw_error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(
      uri.c_str(), launch ? as_launch_context(launch.get()) : nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (launched) return ok();
  // GIO's text may quote the URI, which a page chose.
  return make_error(bounded_quote(error ? error->message : "no default handler for " + uri));
}

}  // namespace platform::gtk
