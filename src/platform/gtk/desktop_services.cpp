#include "platform/gtk/desktop_services.hpp"

#include "platform/gtk/gobject_ptr.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>
#include <string>

namespace platform::gtk {
namespace {

const char* program_name() {
  const char* name = g_get_prgname();
  return name && *name ? name : "kelvara-einvoice-desktop";
}

// Whether the service renders markup in bodies; then a page's text must be
// escaped to be shown as it is.
bool server_renders_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* item = caps; item; item = item->next) {
    if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

Result<void> show_notification(const NotificationSpec& spec) {
  // libnotify keeps one unguarded connection for the process.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!notify_is_initted() && !notify_init(program_name())) return make_error("notifications are not available");
  std::string body = spec.body.value_or("");
  if (!body.empty() && server_renders_markup()) body = GCharPtr(g_markup_escape_text(body.c_str(), -1)).get();
  auto notification = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(
      spec.title.c_str(), body.empty() ? nullptr : body.c_str(), spec.icon ? spec.icon->c_str() : nullptr));
  GError* raw = nullptr;
  if (!notify_notification_show(notification.get(), &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the notification could not be shown");
  }
  return ok();
}

Result<void> send_launcher_badge(std::optional<std::int64_t> count) {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "no session bus");
  }
  const std::string app_uri = std::string("application://") + program_name() + ".desktop";
  const std::string object_path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
  GVariantBuilder properties;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
#pragma GCC diagnostic pop
  if (count) g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(*count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count ? TRUE : FALSE));
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, object_path.c_str(), "com.canonical.Unity.LauncherEntry",
                                     "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the badge could not be sent");
  }
  return ok();
}

}  // namespace platform::gtk
