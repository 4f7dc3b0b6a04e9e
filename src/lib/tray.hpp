// The tray: an icon in the notification area whose menu shows and hides the
// main window, switches launch at login on and off and quits; a left click
// on the icon shows or hides the main window.
#pragma once

#include "platform/core/app.hpp"
#include "platform/menus/menu.hpp"
#include "platform/menus/tray.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view TRAY_ID = "qv_tray";
inline constexpr std::string_view TRAY_TOOLTIP = "Kelvara E-Invoice";
inline constexpr std::string_view TRAY_SHOW_ID = "qv_tray_show";
inline constexpr std::string_view TRAY_HIDE_ID = "qv_tray_hide";
inline constexpr std::string_view TRAY_AUTOSTART_ID = "qv_tray_autostart";
inline constexpr std::string_view TRAY_QUIT_ID = "qv_tray_quit";

// The tray's "Launch at Login" check item, through which its tick is read
// and set. Registered once by setup; a second registration keeps the first.
struct TrayAutostartItem {
  platform::MenuItem item;
};

// The application context's default window icon, or "default window icon not bundled".
platform::Result<platform::Image> default_icon_or_error(const std::optional<platform::Image>& icon);

void manage_tray_autostart_item(const platform::AppHandle& app, const platform::MenuItem& item);

// Makes the menu entries, the menu, registers TrayAutostartItem and builds
// the icon; "Launch at Login" starts ticked when `autostart_enabled`. Any
// failure is the platform's (or the missing icon's) error.
platform::Result<void> build_tray(const platform::AppHandle& app, bool autostart_enabled);

// The tray's menu-event callback; it hears the events of the tray's own items.
void handle_tray_menu(const platform::AppHandle& app, const std::string& id);

// The tray's icon-event callback: a left-button release shows the main
// window when hidden and hides it when visible.
void handle_tray_click(const platform::AppHandle& app, const platform::TrayIconEvent& event);

// Shows the window, un-minimises it and gives it the focus, each failure ignored.
void show_restored_and_focused(const platform::Window& window);

}  // namespace shell
