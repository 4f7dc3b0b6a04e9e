/*
 * Builds the permission manifests and window grants from which the program's access table is
 * resolved. Each platform component's operation list becomes a pair of allow and deny permissions
 * plus a default set. The program's own commands get the same pairs, and a "core" manifest gathers
 * the components' default sets. The two grants give the main and splash windows their permissions.
 * build_access_table resolves the manifests against those grants and panics if they do not
 * resolve.
 */
#include "config/access_data.hpp"

#include "config/build_config.hpp"
#include "platform/os/fatal.hpp"

#include <algorithm>

namespace shell {
namespace {

using platform::CommandPermission;
using platform::PermissionManifest;
using platform::PermissionSet;

// Permission identifiers use dashes where command names use underscores: "set_focus" gives
// "allow-set-focus", while the command string itself stays "window:set_focus".
std::string dashed(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// One platform component: its operations and which of them its default set holds.
struct Component {
  std::string owner;
  std::vector<std::string> operations;
  // An entry that already begins with "allow-" is taken whole; any other is read as an operation
  // name.
  std::vector<std::string> defaults;  // operation names, or whole permission ids
};

// Each operation gives an "allow-" permission that lists "owner:op" in its first command list and
// a "deny-" permission that lists it in its second. Defaults are prefixed and dashed unless they
// already start with "allow-": fs's "read_file" becomes "allow-read-file", while opener's
// "allow-default-urls" is kept as it is.
PermissionManifest component_manifest(const Component& c) {
  PermissionManifest m;
  m.owner = c.owner;
  for (const auto& op : c.operations) {
    const std::string command = c.owner + ":" + op;
    CommandPermission allow{"allow-" + dashed(op), {command}, {}, {}, {}, {}, {}, {}};
    CommandPermission deny{"deny-" + dashed(op), {}, {command}, {}, {}, {}, {}, {}};
    m.permissions.emplace(allow.identifier, allow);
    m.permissions.emplace(deny.identifier, deny);
  }
  PermissionSet defaults{"default", "", {}};
  for (const auto& d : c.defaults) {
    defaults.permissions.push_back(d.rfind("allow-", 0) == 0 ? d : "allow-" + dashed(d));
  }
  m.default_set = defaults;
  return m;
}

// Built once on first call and then shared. Most components put every operation in their default
// set. The exceptions are webview, which leaves out print, set_zoom and clear_all_browsing_data;
// window; deep-link, which holds only get_current; and global-shortcut, whose default set is
// empty.
const std::vector<Component>& components() {
  static const std::vector<Component> list = [] {
    std::vector<Component> c;
    const std::vector<std::string> app = {"name", "version", "identifier", "bundle_type", "platform_version",
                                          "supports_multiple_windows", "register_listener", "remove_listener"};
    c.push_back({"app", app, app});
    const std::vector<std::string> event = {"listen", "unlisten", "emit", "emit_to"};
    c.push_back({"event", event, event});
    const std::vector<std::string> image = {"new", "from_bytes", "from_path", "rgba", "size"};
    c.push_back({"image", image, image});
    const std::vector<std::string> menu = {
        "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
        "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"};
    c.push_back({"menu", menu, menu});
    const std::vector<std::string> path = {"resolve_directory", "resolve", "normalize", "join",
                                           "dirname", "extname", "basename", "is_absolute"};
    c.push_back({"path", path, path});
    c.push_back({"resources", {"close"}, {"close"}});
    const std::vector<std::string> tray = {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                                           "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                           "set_icon_with_as_template", "set_show_menu_on_left_click"};
    c.push_back({"tray", tray, tray});
    c.push_back({"webview",
                 {"list", "position", "size", "internal_toggle_devtools", "print", "set_zoom", "clear_all_browsing_data"},
                 {"list", "position", "size", "internal_toggle_devtools"}});
    const std::vector<std::string> window_queries = {
        "list", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
        "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
        "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme",
        "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point", "cursor_position",
        "activity_name", "scene_identifier", "toggle_maximize"};
    std::vector<std::string> window_ops = window_queries;
    // These operations get allow and deny permissions but stay out of window's default set, so a
    // window holds them only through an explicit grant such as the main window's.
    for (const char* op : {"show", "hide", "close", "set_focus", "set_badge_count"}) window_ops.push_back(op);
    c.push_back({"window", window_ops, window_queries});
    const std::vector<std::string> autostart = {"enable", "disable", "is_enabled"};
    c.push_back({"autostart", autostart, autostart});
    c.push_back({"deep-link", {"get_current", "register", "unregister", "is_registered"}, {"get_current"}});
    c.push_back({"dialog", {"message", "open", "save"}, {"message", "open", "save"}});
    c.push_back({"fs", {"read_file", "write_file", "exists"}, {"exists", "read_file", "write_file"}});
    c.push_back({"global-shortcut", {"register", "unregister", "is_registered"}, {}});
    const std::vector<std::string> notification = {
        "is_permission_granted", "permission_state", "check_permissions", "request_permission", "notify", "show",
        "batch", "cancel", "get_pending", "get_active", "remove_active", "register_action_types", "register_listener",
        "list_channels", "create_channel", "delete_channel"};
    c.push_back({"notification", notification, notification});
    // "allow-default-urls" is not built from an operation here; build_permission_manifests adds it
    // to opener's manifest afterwards.
    c.push_back({"opener", {"open_url", "open_path", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir", "allow-default-urls"}});
    const std::vector<std::string> window_state = {"save_window_state", "restore_state", "filename"};
    c.push_back({"window-state", window_state, window_state});
    return c;
  }();
  return list;
}

}  // namespace

// One function-local list, read both for the program's manifest and for the main window's grant,
// so both always name the same commands.
const std::vector<std::string>& program_command_names() {
  static const std::vector<std::string> names = {
      "qv_clear_cache", "qv_get_autostart", "qv_open_shortcuts", "qv_print", "qv_reload_main",
      "qv_request_exit", "qv_save_pdf", "qv_set_autostart", "qv_set_badge", "qv_show_context_menu",
      "qv_take_pending_deep_link", "qv_zoom_in", "qv_zoom_out", "qv_zoom_reset"};
  return names;
}

platform::ManifestMap build_permission_manifests() {
  platform::ManifestMap manifests;

  // The program's manifest has no default set. Its permissions are granted by bare identifier,
  // such as "allow-qv-reload-main", with no owner prefix.
  PermissionManifest program;
  program.owner = std::string(platform::APP_MANIFEST);
  for (const auto& command : program_command_names()) {
    CommandPermission allow{"allow-" + dashed(command), {command}, {}, {}, {}, {}, {}, {}};
    CommandPermission deny{"deny-" + dashed(command), {}, {command}, {}, {}, {}, {}, {}};
    program.permissions.emplace(allow.identifier, allow);
    program.permissions.emplace(deny.identifier, deny);
  }
  manifests.emplace(program.owner, program);

  PermissionManifest core;
  core.owner = "core";
  // Core's default set only points at nine component default sets as "family:default", so
  // "core:default" grants whatever those sets hold.
  core.default_set = PermissionSet{"default", "", {}};
  for (const char* family : {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"}) {
    core.default_set->permissions.push_back(std::string(family) + ":default");
  }
  manifests.emplace(core.owner, core);

  for (const auto& component : components()) {
    PermissionManifest m = component_manifest(component);
    if (component.owner == "opener") {
      // This permission names no commands. It carries only a scope list of {"url": pattern}
      // objects, one each for mailto, tel, http and https.
      CommandPermission urls{"allow-default-urls", {}, {}, {}, std::vector<platform::json>{}, {}, {}, {}};
      for (const char* scope : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        urls.allowed_scope->push_back(platform::json{{"url", scope}});
      }
      m.permissions.emplace(urls.identifier, urls);
    }
    if (component.owner == "dialog") {
      // Asking and confirming use the message operation.
      for (const char* id : {"allow-ask", "allow-confirm"}) {
        // Both identifiers map to the single "dialog:message" command.
        m.permissions.emplace(id, CommandPermission{id, {"dialog:message"}, {}, {}, {}, {}, {}, {}});
      }
    }
    manifests.emplace(m.owner, m);
  }
  return manifests;
}

// The main window is granted for local content and for remote URLs that match the web app origin
// pattern or the dev server origin. It receives every program command plus the listed platform
// permissions. The splash receives only core's defaults and the reload-main command.
std::vector<platform::AccessGrant> access_grants() {
  platform::AccessGrant main;
  main.identifier = "main-window-access";
  main.windows = {"main"};
  main.local = true;
  main.remote_urls = {std::string(config::WEB_APP_ORIGIN_PATTERN), std::string(config::DEV_SERVER_ORIGIN)};
  for (const auto& command : program_command_names()) main.permissions.push_back("allow-" + dashed(command));
  for (const char* p : {"core:default", "window:allow-show", "window:allow-hide", "window:allow-close",
                        "window:allow-set-focus", "window:allow-set-badge-count", "webview:allow-print",
                        "webview:allow-set-zoom", "webview:allow-clear-all-browsing-data",
                        "webview:allow-internal-toggle-devtools", "autostart:default", "deep-link:default",
                        "deep-link:allow-get-current", "dialog:default", "dialog:allow-message", "dialog:allow-ask",
                        "dialog:allow-confirm", "dialog:allow-open", "dialog:allow-save", "notification:default",
                        "opener:allow-open-url", "opener:allow-default-urls"}) {
    main.permissions.emplace_back(p);
  }

  platform::AccessGrant splash;
  splash.identifier = "splash-window-access";
  splash.windows = {"splash"};
  splash.local = true;
  splash.permissions = {"core:default", "allow-qv-reload-main"};
  return {main, splash};
}

// resolve_access returns a result that converts to false on failure and carries a message. On
// failure the program panics; otherwise the table is moved into a shared, immutable instance.
std::shared_ptr<const platform::AccessTable> build_access_table(const platform::ManifestMap& manifests) {
  auto table = platform::resolve_access(manifests, access_grants());
  if (!table) platform::panic(table.message());
  return std::make_shared<const platform::AccessTable>(std::move(*table));
}

}  // namespace shell
