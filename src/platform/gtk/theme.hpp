// The desktop's light or dark theme, with change notification: the desktop
// portal's colour-scheme preference when it states one, else the GTK
// settings.
#pragma once

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/portal_color_scheme.hpp"
#include "platform/base/types.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::gtk {

// Dark when the settings prefer the dark variant or the theme's name ends
// in "-dark" (any case).
Theme theme_of(bool prefer_dark, std::string_view theme_name);

class ThemeWatcher {
 public:
  // on_change runs on the main thread when the theme turns light or dark.
  ThemeWatcher(GtkSettings* settings, std::function<void(Theme)> on_change);
  ThemeWatcher(const ThemeWatcher&) = delete;
  ThemeWatcher& operator=(const ThemeWatcher&) = delete;

  Theme theme() const;

 private:
  static void on_notify(GObject* settings, GParamSpec* property, gpointer self);
  void recheck();
  void follow_portal();

  GObjectPtr<GtkSettings> settings_;
  std::function<void(Theme)> on_change_;
  Theme last_ = Theme::Light;
  // The dark-theme setting as copied from the portal, and as it was before.
  std::optional<gboolean> set_here_;
  gboolean own_prefer_dark_ = FALSE;
  SignalGroup signals_;
  // Last: its answers reach recheck(), which reads the members above.
  std::unique_ptr<PortalColorScheme> portal_;
};

}  // namespace platform::gtk
