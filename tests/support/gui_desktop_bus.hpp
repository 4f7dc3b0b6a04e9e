// Desktop services on the test's private session bus: a notification server
// that keeps what it is sent (and may leave every call unanswered, or refuse
// notifications), and a listener of launcher-entry badge signals. Both are
// served by the default main context (the GUI test's main thread).
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include "support/gui_loop.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test::gui {

// Holds the text fields of one Notify call. The replaces id, actions, hints and timeout are not
// kept.
struct ReceivedNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::string icon;
};

// How the server meets the calls it gets.
enum class Serving {
  Answers,
  Holds,           // leaves every call unanswered, as a server that hangs
  RefusesNotify,   // answers Notify with an error of its own
};

// The same error name answers Notify under RefusesNotify and fails calls still held when the
// server is destroyed.
inline const char* const REFUSAL_NAME = "org.freedesktop.Notifications.Error.Refused";
inline const char* const REFUSAL_TEXT = "the test server refuses notifications";

// The name is owned and the object registered in callbacks, so nothing is served until the default
// main context dispatches them. Copying is deleted and no move is declared, so the this pointer
// given to the callbacks stays valid.
class NotificationServer {
 public:
  // capabilities: what GetCapabilities answers ("body", "body-markup", …).
  explicit NotificationServer(std::vector<std::string> capabilities, Serving serving = Serving::Answers);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Waits until the name is owned on the bus.
  bool wait_ready();
  // Whether it is owned now (a server served by a context of its own).
  bool ready() const { return owned_; }
  // These are kept in arrival order, and the id answered to each Notify is the count after it was
  // appended.
  const std::vector<ReceivedNotification>& received() const { return received_; }
  // The calls left unanswered so far, by method name.
  std::vector<std::string> held() const;
  // Answers the held calls, and every later one, as an answering server.
  void answer_held();

 private:
  // Holds an added reference on parameters, dropped by answer_held or the destructor, and an
  // invocation that is still unanswered.
  struct HeldCall {
    std::string method;
    GVariant* parameters;
    GDBusMethodInvocation* invocation;
  };
  void respond(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
  static void on_bus(GDBusConnection* connection, const char* name, gpointer self);
  static void on_name(GDBusConnection* connection, const char* name, gpointer self);
  static void on_call(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::vector<std::string> capabilities_;
  Serving serving_;
  std::vector<HeldCall> held_;
  std::vector<ReceivedNotification> received_;
  GDBusNodeInfo* node_ = nullptr;
  // Set in on_bus and never unreferenced here.
  GDBusConnection* connection_ = nullptr;
  guint owner_ = 0;
  // This stays 0 until on_bus runs, and the destructor unregisters only when it is nonzero.
  guint registration_ = 0;
  bool owned_ = false;
};

// count stays empty when the signal lacks an int64 "count", and count_visible stays false when
// "count-visible" is missing.
struct BadgeSignal {
  std::string app_uri;
  std::optional<std::int64_t> count;
  bool count_visible = false;
};

class BadgeListener {
 public:
  BadgeListener();
  ~BadgeListener();
  BadgeListener(const BadgeListener&) = delete;
  BadgeListener& operator=(const BadgeListener&) = delete;
  const std::vector<BadgeSignal>& received() const { return received_; }

 private:
  static void on_signal(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);
  // This stays null when the session bus cannot be reached, and then nothing is recorded.
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<BadgeSignal> received_;
};


// The interface's introspection. on_bus registers interfaces[0], which is this only interface, and
// Notify's inputs run app name, replaces id, icon, summary, body, actions, hints, timeout.
inline const char* const NOTIFICATIONS_XML = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

inline NotificationServer::NotificationServer(std::vector<std::string> capabilities, Serving serving)
    : capabilities_(std::move(capabilities)), serving_(serving) {
  node_ = g_dbus_node_info_new_for_xml(NOTIFICATIONS_XML, nullptr);
  // REPLACE lets this process take the name from an earlier owner. Both callbacks receive this.
  owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
                          &on_bus, &on_name, nullptr, this, nullptr);
}

inline NotificationServer::~NotificationServer() {
  // No caller is left waiting for the bus's timeout after the test.
  for (auto& call : held_) {
    // Calls still held get an error and their parameter references are dropped.
    g_dbus_method_invocation_return_dbus_error(call.invocation, REFUSAL_NAME, "the test server has gone");
    g_variant_unref(call.parameters);
  }
  // The object is unregistered before the name is released, and only when on_bus registered it.
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  g_bus_unown_name(owner_);
  if (node_) g_dbus_node_info_unref(node_);
}

inline bool NotificationServer::wait_ready() { return wait_until([this] { return owned_; }); }

inline void NotificationServer::on_bus(GDBusConnection* connection, const char*, gpointer data) {
  auto* self = static_cast<NotificationServer*>(data);
  // Only method calls are handled, with no properties. The table is static because the
  // registration keeps a pointer to it.
  static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
  self->connection_ = connection;
  // The object is registered when the connection arrives, ahead of the name being acquired, so
  // calls made right after acquisition find it.
  self->registration_ = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                          self->node_->interfaces[0], &vtable, self, nullptr, nullptr);
}

inline void NotificationServer::on_name(GDBusConnection*, const char*, gpointer data) {
  static_cast<NotificationServer*>(data)->owned_ = true;
}

inline std::vector<std::string> NotificationServer::held() const {
  std::vector<std::string> methods;
  for (const auto& call : held_) methods.push_back(call.method);
  return methods;
}

inline void NotificationServer::answer_held() {
  serving_ = Serving::Answers;
  // The list is moved out and cleared before answering. serving_ is already Answers, so calls
  // arriving meanwhile are answered instead of held.
  auto held = std::move(held_);
  held_.clear();
  for (auto& call : held) {
    respond(call.method, call.parameters, call.invocation);
    g_variant_unref(call.parameters);
  }
}

inline void NotificationServer::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotificationServer*>(data);
  if (self->serving_ == Serving::Holds) {
    // The invocation stays unanswered, and the added reference keeps parameters alive after this
    // callback returns.
    self->held_.push_back({method, g_variant_ref(parameters), invocation});
    return;
  }
  self->respond(method, parameters, invocation);
}

inline void NotificationServer::respond(const std::string& name, GVariant* parameters,
                                        GDBusMethodInvocation* invocation) {
  auto* self = this;
  if (name == "Notify" && serving_ == Serving::RefusesNotify) {
    g_dbus_method_invocation_return_dbus_error(invocation, REFUSAL_NAME, REFUSAL_TEXT);
  } else if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    // The &s strings are borrowed from parameters and copied into std::string by the push_back
    // below. The nullptr targets skip the id, actions, hints and timeout.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, &icon, &summary, &body, nullptr, nullptr,
                  nullptr);
    self->received_.push_back({app, summary, body, icon});
    // The first Notify is answered 1, the second 2, and so on.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self->received_.size())));
  } else if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    for (const auto& cap : self->capabilities_) g_variant_builder_add(&caps, "s", cap.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
  } else {
    // CloseNotification gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

inline BadgeListener::BadgeListener() {
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection_) {
    // Update signals on the launcher-entry interface are taken from any sender and any object
    // path.
    subscription_ = g_dbus_connection_signal_subscribe(connection_, nullptr, "com.canonical.Unity.LauncherEntry",
                                                       "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &on_signal, this, nullptr);
  }
}

inline BadgeListener::~BadgeListener() {
  if (connection_) {
    // The subscription ends before the connection reference from g_bus_get_sync is dropped.
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }
}

inline void BadgeListener::on_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, gpointer data) {
  auto* self = static_cast<BadgeListener*>(data);
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  // @a{sv} yields a new reference to the properties, released after both lookups.
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  BadgeSignal signal{uri, std::nullopt, false};
  gint64 count = 0;
  // count is set only when the key holds an int64, and a value of any other type is ignored.
  if (g_variant_lookup(properties, "count", "x", &count)) signal.count = count;
  gboolean visible = FALSE;
  if (g_variant_lookup(properties, "count-visible", "b", &visible)) signal.count_visible = visible != FALSE;
  g_variant_unref(properties);
  self->received_.push_back(signal);
}

}  // namespace test::gui

#pragma GCC diagnostic pop
