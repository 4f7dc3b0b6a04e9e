// The desktop portal's colour-scheme preference
// (org.freedesktop.appearance color-scheme), read once and then followed
// through the portal's SettingChanged signal. Everything is asynchronous:
// until the portal has answered, and without a portal, there is no
// preference. Signals count only from the portal's current owner.
#pragma once

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/base/types.hpp"

#include <gio/gio.h>

#include <functional>
#include <optional>

namespace platform::gtk {

// The theme that a color-scheme value asks for: 1 dark, 2 light; anything
// else (0 is "no preference") gives none.
std::optional<Theme> theme_of_color_scheme(GVariant* value);

class PortalColorScheme {
 public:
  // on_change runs on the main thread whenever the preference is learnt or changes.
  explicit PortalColorScheme(std::function<void()> on_change);
  ~PortalColorScheme();
  PortalColorScheme(const PortalColorScheme&) = delete;
  PortalColorScheme& operator=(const PortalColorScheme&) = delete;

  std::optional<Theme> preference() const { return preference_; }

 private:
  static void on_proxy(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusProxy* proxy, const gchar* sender, const gchar* signal, GVariant* parameters,
                        gpointer self);
  void read(const char* method);
  void update(GVariant* value);

  std::function<void()> on_change_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusProxy> proxy_;
  SignalGroup signals_;
  std::optional<Theme> preference_;
  bool tried_old_read_ = false;
};

}  // namespace platform::gtk
