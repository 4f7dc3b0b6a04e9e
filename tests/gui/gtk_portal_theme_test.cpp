// The theme watcher against a desktop portal of the test's own on the test's
// private session bus: the portal's colour-scheme preference is read at
// start and followed through SettingChanged; the same signal from a
// connection that does not own the portal's name changes nothing.
#include "platform/gtk/theme.hpp"
#include "support/gui_loop.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <vector>

using platform::Theme;
using test::gui::wait_until;

namespace {

constexpr const char* PATH = "/org/freedesktop/portal/desktop";
constexpr const char* INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* INTROSPECTION = R"(<node><interface name="org.freedesktop.portal.Settings">
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";

GDBusConnection* own_connection() {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) throw std::runtime_error(error ? error->message : "no session bus");
  return connection;
}

void emit_color_scheme(GDBusConnection* connection, guint32 value) {
  g_dbus_connection_emit_signal(connection, nullptr, PATH, INTERFACE, "SettingChanged",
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
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer self) {
          auto* portal = static_cast<FakePortal*>(self);
          g_dbus_method_invocation_return_value(invocation,
                                                g_variant_new("(v)", g_variant_new_uint32(portal->value)));
        },
        nullptr, nullptr, {}};
    registration = g_dbus_connection_register_object(connection, PATH, info->interfaces[0], &vtable, this, nullptr,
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

// A round trip of this process's own bus connection, so that what the bus
// sent it before has been handled.
void round_trip() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool answered = false;
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer done) {
                           GVariant* reply = g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, nullptr);
                           if (reply) g_variant_unref(reply);
                           *static_cast<bool*>(done) = true;
                         },
                         &answered);
  EXPECT_TRUE(wait_until([&] { return answered; }));
  test::gui::drain();
  g_object_unref(bus);
}

TEST(PortalTheme, ThePortalsPreferenceIsReadThenFollowedAndOnlyFromItsOwner) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
               nullptr);
  FakePortal portal(1);
  ASSERT_TRUE(wait_until([&] { return portal.owned; }));

  std::vector<Theme> heard;
  platform::gtk::ThemeWatcher watcher(gtk_settings_get_default(), [&](Theme theme) { heard.push_back(theme); });
  ASSERT_TRUE(wait_until([&] { return watcher.theme() == Theme::Dark; })) << "the portal's preference was not read";
  EXPECT_EQ(heard, std::vector<Theme>{Theme::Dark});

  emit_color_scheme(portal.connection, 2);
  ASSERT_TRUE(wait_until([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard.back(), Theme::Light);

  // Another connection sending the portal's signal is not the portal.
  GDBusConnection* stranger = own_connection();
  emit_color_scheme(stranger, 1);
  GError* error = nullptr;
  GVariant* id = g_dbus_connection_call_sync(stranger, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (id) g_variant_unref(id);
  round_trip();
  EXPECT_EQ(watcher.theme(), Theme::Light);
  EXPECT_EQ(heard.size(), 2u);
  g_dbus_connection_close_sync(stranger, nullptr, nullptr);
  g_object_unref(stranger);

  // No preference: the GTK settings decide again.
  emit_color_scheme(portal.connection, 0);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(wait_until([&] { return watcher.theme() == Theme::Dark && heard.size() == 3; }));
  EXPECT_EQ(heard.back(), Theme::Dark);
}

TEST(PortalTheme, ColorSchemeValues) {
  const struct {
    GVariant* value;
    std::optional<Theme> theme;
  } cases[] = {
      {g_variant_new_uint32(1), Theme::Dark},
      {g_variant_new_uint32(2), Theme::Light},
      {g_variant_new_uint32(0), std::nullopt},
      {g_variant_new_uint32(7), std::nullopt},
      {g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))), Theme::Dark},
      {g_variant_new_string("dark"), std::nullopt},
      {g_variant_new_variant(g_variant_new_variant(g_variant_new_variant(g_variant_new_variant(
           g_variant_new_uint32(1))))),
       std::nullopt},
  };
  for (const auto& c : cases) {
    g_variant_ref_sink(c.value);
    EXPECT_EQ(platform::gtk::theme_of_color_scheme(c.value), c.theme) << g_variant_print(c.value, TRUE);
    g_variant_unref(c.value);
  }
}

}  // namespace
