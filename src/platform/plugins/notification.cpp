/*
 * Implements the notification plug-in's page commands. read_notification checks a page's arguments
 * and turns them into a NotificationSpec, dropping any icon that is not a plain icon name. Both
 * permission commands always answer as if permission were granted. notify validates its arguments,
 * passes the spec to the backend, and settles the page's call from the backend's callback, not
 * when the handler returns.
 */
#include "platform/plugins/notification.hpp"

#include "platform/core/app_core.hpp"
#include "platform/gate/page_args.hpp"
#include "plugin_script_texts.hpp"

#include <algorithm>
#include <cctype>

namespace platform::plugins {
namespace {

// The error text names the notify command and the offending key.
std::string invalid_arg(const std::string& key, const std::string& reason) {
  return page_args::invalid_text("notification:notify", key, reason);
}

// Accepts only names such as "dialog-information". A slash, a colon or a leading dot ("../x",
// "/tmp/a.png", "file:x") fails, so a path or URL never passes. The unsigned char keeps isalnum
// defined for bytes above 127.
bool is_icon_name(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

Result<NotificationSpec> read_notification(const json& args) {
  // Arguments that are not an object are reported as a missing title.
  if (!args.is_object() || !args.contains("title")) return make_error(invalid_arg("title", "missing required key title"));
  if (!args["title"].is_string()) return make_error(invalid_arg("title", "expected a string"));
  NotificationSpec spec;
  spec.title = args["title"].get<std::string>();
  for (const char* key : {"body", "icon"}) {
    auto it = args.find(key);
    // An absent or null body or icon leaves the field empty; any other non-text value rejects the
    // call.
    if (it == args.end() || it->is_null()) continue;
    if (!it->is_string()) return make_error(invalid_arg(key, "expected a string"));
    (std::string_view(key) == "body" ? spec.body : spec.icon) = it->get<std::string>();
  }
  // A bad icon is silently dropped rather than rejected, so the notification still shows without
  // it.
  if (spec.icon && !is_icon_name(*spec.icon)) spec.icon.reset();
  return spec;
}

void NotificationPlugin::initialize(const AppHandle& app) {
  (void)app.manage(std::make_shared<Notification>(settings_));
  app.register_platform_command("notification:is_permission_granted",
                                [](const AppHandle&, CommandCall& call, const Admission&) { call.responder.resolve(true); });
  app.register_platform_command("notification:request_permission", [](const AppHandle&, CommandCall& call,
                                                                       const Admission&) {
    call.responder.resolve("granted");
  });
  app.register_platform_command("notification:notify", [](const AppHandle& handle, CommandCall& call,
                                                          const Admission&) {
    const json* args = std::get_if<json>(&call.args);
    // Arguments that are not JSON at all get the same missing-title error.
    auto spec = args ? read_notification(*args) : Result<NotificationSpec>(make_error(invalid_arg("title", "missing required key title")));
    if (!spec) return call.responder.reject(spec.message());
    // Handed to the service from the main thread; its answer comes back
    // there, and nothing waits for it meanwhile.
    Responder responder = call.responder;
    // The responder is copied into the callback, so the call can still be settled after this
    // handler has returned.
    handle.core().backend->notify(*spec, [responder](Result<void> shown) {
      if (shown) responder.resolve(nullptr);
      else responder.reject(shown.message());
    });
  });
}

std::vector<std::string> NotificationPlugin::page_scripts() const {
  return {std::string(plugin_script_text::notification_defaults_js)};
}

}  // namespace platform::plugins
