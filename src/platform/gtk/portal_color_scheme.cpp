/*
 * Follows the portal's colour-scheme setting over the session bus. The constructor starts creating
 * a proxy; on_proxy stores it, listens to its signals and calls ReadOne; on_read falls back once
 * to Read; on_signal keeps only SettingChanged for this key from the portal's owner. Both answers
 * go through update, which maps the value to a theme and calls on_change_. Every call shares
 * cancellable_, so once the destructor cancels it the pending callbacks return before touching the
 * object.
 */
#include "platform/gtk/portal_color_scheme.hpp"

#include <cstring>

namespace platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

// Releases one reference; a VariantPtr owns exactly one.
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// False for a null error, so a success is never taken for a cancellation.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

std::optional<Theme> theme_of_color_scheme(GVariant* value) {
  if (!value) return std::nullopt;
  // Read answers a variant inside a variant, ReadOne one variant; the
  // nesting is bounded, so a value nested deeper gives none.
  VariantPtr current(g_variant_ref(value));
  // ReadOne's value is one variant holding the uint32 and is unwrapped once; Read's is a variant
  // in a variant, unwrapped twice. After three unwraps a value still wrapped fails the uint32 test
  // below.
  for (int depth = 0; depth < 3 && g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT); ++depth) {
    current.reset(g_variant_get_variant(current.get()));
  }
  if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(current.get())) {
    case 1: return Theme::Dark;
    case 2: return Theme::Light;
    default: return std::nullopt;
  }
}

PortalColorScheme::PortalColorScheme(std::function<void()> on_change)
    : on_change_(std::move(on_change)), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // Properties are not loaded, since the setting is read by method calls.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, PORTAL_NAME,
                           PORTAL_PATH, SETTINGS_INTERFACE, cancellable_.get(), &PortalColorScheme::on_proxy, this);
}

PortalColorScheme::~PortalColorScheme() {
  // Pending answers see the cancellation and no longer touch this object.
  g_cancellable_cancel(cancellable_.get());
  signals_.clear();
}

void PortalColorScheme::on_proxy(GObject*, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw);
  GErrorPtr error(raw);
  if (cancelled(error.get())) {
    // A proxy that arrives despite the cancellation is released here, as the object may already be
    // gone.
    if (proxy) g_object_unref(proxy);
    return;
  }
  if (!proxy) return;  // no session bus: no preference
  auto* portal = static_cast<PortalColorScheme*>(self);
  portal->proxy_ = GObjectPtr<GDBusProxy>::adopt(proxy);
  portal->signals_.connect(proxy, "g-signal", &PortalColorScheme::on_signal, portal);
  // ReadOne first; on_read turns to Read if the portal does not know it.
  portal->read("ReadOne");
}

void PortalColorScheme::read(const char* method) {
  // The arguments name the setting's namespace and key; -1 asks for the default timeout.
  g_dbus_proxy_call(proxy_.get(), method, g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_DBUS_CALL_FLAGS_NONE,
                    -1, cancellable_.get(), &PortalColorScheme::on_read, this);
}

void PortalColorScheme::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_proxy_call_finish(reinterpret_cast<GDBusProxy*>(source), result, &raw));
  GErrorPtr error(raw);
  if (cancelled(error.get())) return;
  auto* portal = static_cast<PortalColorScheme*>(self);
  if (!reply) {
    // Portals before version 2 know only Read.
    if (!portal->tried_old_read_ && error && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      portal->tried_old_read_ = true;
      portal->read("Read");
    }
    return;
  }
  // A reply of any other shape is ignored and the preference is left as it was.
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return;
  VariantPtr value(g_variant_get_child_value(reply.get(), 0));
  portal->update(value.get());
}

void PortalColorScheme::on_signal(GDBusProxy* proxy, const gchar* sender, const gchar* signal, GVariant* parameters,
                                  gpointer self) {
  // Only the portal itself: the sender must be the name's current owner.
  GCharPtr owner(g_dbus_proxy_get_name_owner(proxy));
  // With no owner (no portal running) every signal is dropped.
  if (!owner || !sender || std::strcmp(owner.get(), sender) != 0) return;
  if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw_value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
  VariantPtr value(raw_value);
  // Changes to other settings are ignored.
  if (std::strcmp(space, APPEARANCE) != 0 || std::strcmp(key, COLOR_SCHEME) != 0) return;
  static_cast<PortalColorScheme*>(self)->update(value.get());
}

// on_change_ runs on every answer, even one that changes nothing; a value of 0 clears the
// preference and still calls it.
void PortalColorScheme::update(GVariant* value) {
  preference_ = theme_of_color_scheme(value);
  on_change_();
}

}  // namespace platform::gtk
