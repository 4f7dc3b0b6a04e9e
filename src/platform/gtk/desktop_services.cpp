/*
 * Notifications::show runs a chain of asynchronous GDBus steps on the main loop. on_bus gets the
 * session bus, on_capabilities asks the service whether it renders body markup, send_notify
 * escapes the body when it does and calls Notify, and on_shown reports the result. One ShowCall,
 * holding the spec, the completion callback, the cancellable and the bus, is released into each
 * call and adopted again in the next callback, so it is freed at the chain's last step.
 * send_launcher_badge instead emits one launcher-entry signal synchronously on the session bus.
 */
#include "platform/gtk/desktop_services.hpp"

#include "platform/gtk/gtk_casts.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace platform::gtk {
namespace {

const char* program_name() {
  // Falls back on a fixed name when no program name is set or it is empty. The name serves both as
  // the notification's application name and as the desktop file name of the badge.
  const char* name = g_get_prgname();
  return name && *name ? name : "kelvara-einvoice-desktop";
}

const char* const SERVICE = "org.freedesktop.Notifications";
const char* const SERVICE_PATH = "/org/freedesktop/Notifications";

// Reinterprets a type string as a GVariantType, as GLib's G_VARIANT_TYPE macro does, without that
// macro's old-style cast.
const GVariantType* variant_type(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

// One notification on its way through the bus, from the bus's connection
// to the service's answer.
struct ShowCall {
  NotificationSpec spec;
  std::function<void(Result<void>)> done;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<GDBusConnection> bus;
};

// The call's end: its answer, or nothing once cancelled.
void finish(std::unique_ptr<ShowCall> call, GError* raw, const char* fallback) {
  GErrorPtr error(raw);
  // A cancelled call ends silently, so done never runs after cancel() or destruction.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Any other error reports the GError's message, or the fallback text when no GError was set.
  call->done(make_error(error ? error->message : fallback));
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowCall> call(static_cast<ShowCall*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(as_dbus_connection(bus), result, &raw);
  if (!reply) return finish(std::move(call), raw, "the notification could not be shown");
  g_variant_unref(reply);
  // The notification id in the reply is not kept; success is all that is reported.
  call->done(ok());
}

void send_notify(std::unique_ptr<ShowCall> call, bool markup) {
  std::string body = call->spec.body.value_or("");
  // Escapes the body only for a service that renders markup, so a body such as "a < b" is shown
  // literally instead of being read as a tag.
  if (!body.empty() && markup) body = GCharPtr(g_markup_escape_text(body.c_str(), -1)).get();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, variant_type("a{sv}"));
  // Passes this process's id to the service as the sender-pid hint.
  g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(::getpid())));
  // Never replaces another; no actions; the service's own expiry.
  GVariant* parameters =
      g_variant_new("(susss@as@a{sv}i)", program_name(), 0u, call->spec.icon ? call->spec.icon->c_str() : "",
                    call->spec.title.c_str(), body.c_str(), g_variant_new_strv(nullptr, 0),
                    g_variant_builder_end(&hints), -1);
  // Both pointers are read before the call, because call.release() appears in the same argument
  // list and argument evaluation order is unspecified.
  GDBusConnection* bus = call->bus.get();
  GCancellable* cancellable = call->cancellable.get();
  g_dbus_connection_call(bus, SERVICE, SERVICE_PATH, SERVICE, "Notify", parameters, variant_type("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &on_shown, call.release());
}

// A service that cannot say what it renders shows the body as sent.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowCall> call(static_cast<ShowCall*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(as_dbus_connection(bus), result, &raw);
  GErrorPtr error(raw);
  // Only cancellation stops the chain; any other error still sends Notify, with markup off.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  bool markup = false;
  if (reply) {
    GVariantIter* caps = nullptr;
    g_variant_get(reply, "(as)", &caps);
    const char* cap = nullptr;
    // "&s" borrows each string from the reply, which stays referenced until after the loop.
    while (g_variant_iter_next(caps, "&s", &cap)) {
      if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(caps);
    g_variant_unref(reply);
  }
  send_notify(std::move(call), markup);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowCall> call(static_cast<ShowCall*>(data));
  GError* raw = nullptr;
  call->bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw));
  if (!call->bus) return finish(std::move(call), raw, "no session bus");
  GDBusConnection* bus = call->bus.get();
  GCancellable* cancellable = call->cancellable.get();
  g_dbus_connection_call(bus, SERVICE, SERVICE_PATH, SERVICE, "GetCapabilities", nullptr, variant_type("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &on_capabilities, call.release());
}

}  // namespace

Notifications::Notifications() : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

Notifications::~Notifications() { g_cancellable_cancel(cancellable_.get()); }

void Notifications::show(const NotificationSpec& spec, std::function<void(Result<void>)> done) {
  // Each call holds its own reference to the cancellable that is current now, so a later cancel()
  // stops only calls already under way.
  auto call = std::make_unique<ShowCall>(ShowCall{spec, std::move(done), cancellable_, {}});
  GCancellable* cancellable = call->cancellable.get();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable, &on_bus, call.release());
}

void Notifications::cancel() {
  g_cancellable_cancel(cancellable_.get());
  // A fresh cancellable replaces the cancelled one, so notifications shown afterwards are not
  // cancelled at once.
  cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
}

Result<void> send_launcher_badge(std::optional<std::int64_t> count) {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "no session bus");
  }
  const std::string app_uri = std::string("application://") + program_name() + ".desktop";
  // The object path ends in the decimal g_str_hash of the application URI.
  const std::string object_path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
  GVariantBuilder properties;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
#pragma GCC diagnostic pop
  if (count) g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(*count));
  // With no count, no count property is sent and count-visible is false, which hides the badge.
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count ? TRUE : FALSE));
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, object_path.c_str(), "com.canonical.Unity.LauncherEntry",
                                     "Update", g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &raw)) {
    GErrorPtr error(raw);
    return make_error(error ? error->message : "the badge could not be sent");
  }
  return ok();
}

}  // namespace platform::gtk
