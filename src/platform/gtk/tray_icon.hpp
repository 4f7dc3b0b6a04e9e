// A tray icon on GTK: an AppIndicator (a StatusNotifierItem with its menu
// exported over dbusmenu). The notification area shows the menu itself;
// AppIndicator hosts report no clicks on the icon, so no icon event is
// delivered. The tooltip becomes the item's title, which hosts show in its
// place (StatusNotifierItem as AppIndicator exports it has no tooltip).
#pragma once

#include "platform/core/backend.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace platform::gtk {

// The menu is the one the icon shows; none gives an empty one.
Result<std::unique_ptr<NativeTray>> make_tray_icon(const TraySpec& spec, GtkMenu* menu);

}  // namespace platform::gtk
