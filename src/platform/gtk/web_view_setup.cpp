#include "platform/gtk/web_view_setup.hpp"

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/history_keys.hpp"

namespace platform::gtk {
namespace {

GObjectPtr<WebKitSettings> make_settings(const WindowSpec& spec) {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (spec.user_agent) webkit_settings_set_user_agent(settings.get(), spec.user_agent->c_str());
  // Every request for a new window, scripted ones included, reaches the
  // window's new-window decision instead of a pop-up blocker.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  // Without acceleration WebKitGTK leaves its compositing mode: the page is
  // painted into a shared bitmap and only its changed parts are redrawn.
  if (!spec.compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

void add_init_script(WebKitUserContentManager* content, const InitScript& init) {
  WebKitUserScript* script = webkit_user_script_new(
      init.source.c_str(), init.top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

GdkRGBA to_gdk_rgba(Rgba color) {
  return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
}

WebViewParts make_web_view(WebKitWebContext* context, const WindowSpec& spec) {
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_bridge(content.get());
  if (spec.view_keys) install_history_keys(content.get());
  for (const auto& init : spec.init_scripts) add_init_script(content.get(), init);

  auto settings = make_settings(spec);
  auto view = GObjectPtr<GtkWidget>::ref(as_widget(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                                  "user-content-manager", content.get(), "settings",
                                                                  settings.get(), nullptr)));
  if (spec.background) {
    GdkRGBA rgba = to_gdk_rgba(*spec.background);
    webkit_web_view_set_background_color(as_web_view(view.get()), &rgba);
  }
  return WebViewParts{std::move(content), std::move(view)};
}

}  // namespace platform::gtk
