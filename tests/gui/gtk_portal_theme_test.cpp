// The theme watcher against a desktop portal of the test's own on the test's
// private session bus: the portal's colour-scheme preference is read at
// start and followed through SettingChanged; the same signal from a
// connection that does not own the portal's name changes nothing.
#include "platform/gtk/theme.hpp"
#include "support/gui_fake_portal.hpp"
#include "support/gui_loop.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <vector>

using platform::Theme;
using test::gui::FakePortal;
using test::gui::emit_color_scheme;
using test::gui::own_connection;
using test::gui::wait_until;

namespace {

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

bool prefer_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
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
  // Web views read GTK's setting: it follows the portal.
  EXPECT_TRUE(prefer_dark());

  emit_color_scheme(portal.connection, 2);
  ASSERT_TRUE(wait_until([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard.back(), Theme::Light);
  EXPECT_FALSE(prefer_dark());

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

  // No preference: the GTK settings decide again, as they were before.
  emit_color_scheme(portal.connection, 1);
  ASSERT_TRUE(wait_until([&] { return prefer_dark(); }));
  emit_color_scheme(portal.connection, 0);
  ASSERT_TRUE(wait_until([&] { return !prefer_dark() && heard.size() == 4; }));
  EXPECT_EQ(heard.back(), Theme::Light);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(wait_until([&] { return watcher.theme() == Theme::Dark && heard.size() == 5; }));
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
