// What the items of native menus do: the main window's context menu and the
// application-menu ids that a menu built by the web application may carry.
// Every menu event of the process comes here; ids of other menus (the
// tray's) mean nothing here, and the tray acts only on its own items.
#pragma once

#include "platform/core/app.hpp"
#include "shell_scripts.hpp"

#include <string>
#include <string_view>

namespace shell {

// Run in the main window's page for the menu id "qv_clear_cache": asks before
// unsynced offline sales would be lost, then clears the browsing data.
inline const std::string_view& CLEAR_CACHE_SCRIPT = script_text::clear_cache_js;

// The support team's address goes into the placeholder; the subject is
// already percent-encoded.
inline constexpr std::string_view SUPPORT_MAIL_FORMAT = "mailto:{}?subject=Kelvara%20E-Invoice%20Support";

// SUPPORT_MAIL_FORMAT filled with SUPPORT_EMAIL_ADDRESS.
std::string support_mail_link();

// The page script of a context-menu or application-menu id that acts in the
// main window's page by script; empty for every other id. Ids are compared
// whole and case-sensitively.
std::string_view menu_page_script(std::string_view id);

// Carries out the item's action while window "main" exists, on the main
// thread; results and errors of the actions are dropped.
void handle_menu_command(const platform::AppHandle& app, const std::string& id);

// The main window's zoom keys do what the menu ids qv_zoom_in, qv_zoom_out
// and qv_zoom_reset do, so the page's zoom and ZoomState never differ; true
// for those. The web view's other keys are the platform's own.
bool handle_main_view_key(const platform::AppHandle& app, platform::ViewKeyAction action);

}  // namespace shell
