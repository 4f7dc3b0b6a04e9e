// A desktop portal of the test's own for GUI and end-to-end tests: the
// settings interface's colour-scheme value on the test's private session
// bus, answered to ReadOne and announced by SettingChanged. Header only: it
// needs GIO, which only the GUI and end-to-end programs link.
#pragma once

#include <gio/gio.h>

#include <stdexcept>

namespace test::gui {

inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
inline constexpr const char* PORTAL_INTERFACE = "org.freedesktop.portal.Settings";
inline constexpr const char* PORTAL_INTROSPECTION = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";

// A connection of its own to the session bus.
inline GDBusConnection* own_connection() {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) throw std::runtime_error(error ? error->message : "no session bus");
  return connection;
}

// Sends SettingChanged for the colour scheme from the connection.
inline void emit_color_scheme(GDBusConnection* connection, guint32 value) {
  g_dbus_connection_emit_signal(connection, nullptr, PORTAL_PATH, PORTAL_INTERFACE, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(value)),
                                nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

// Answers ReadOne for the colour scheme with `value`.
struct FakePortal {
  GDBusConnection* connection = own_connection();
  guint32 value;
  bool owned = false;
  guint registration = 0;
  guint name = 0;

  explicit FakePortal(guint32 start) : value(start) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(PORTAL_INTROSPECTION, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer self) {
          auto* portal = static_cast<FakePortal*>(self);
          g_dbus_method_invocation_return_value(invocation,
                                                g_variant_new("(v)", g_variant_new_uint32(portal->value)));
        },
        nullptr, nullptr, {}};
    registration = g_dbus_connection_register_object(connection, PORTAL_PATH, info->interfaces[0], &vtable, this, nullptr,
                                                     nullptr);
    g_dbus_node_info_unref(info);
    name = g_bus_own_name_on_connection(
        connection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakePortal*>(self)->owned = true; }, nullptr,
        this, nullptr);
  }
  ~FakePortal() {
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, registration);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};

}  // namespace test::gui
