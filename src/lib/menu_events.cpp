/*
 * Maps menu ids to actions. Ids with a page script run it in the main window, other known
 * application-menu ids go through carry_out, and unknown ids do nothing. The view's zoom keys
 * reuse carry_out, so keys and menu change the zoom the same way through apply_zoom.
 */
#include "lib/menu_events.hpp"

#include "config/build_config.hpp"
#include "platform/plugins/opener.hpp"
#include "windows/main_window.hpp"
#include "windows/shortcuts_window.hpp"
#include "zoom/zoom.hpp"

#include <array>
#include <utility>

namespace shell {
namespace {

using IdScript = std::pair<std::string_view, std::string_view>;

// The context menu that qv_show_context_menu pops up over the page.
constexpr std::array<IdScript, 5> CONTEXT_MENU_SCRIPTS = {{
    {"qv_ctx_back", "window.history.back()"},
    {"qv_ctx_forward", "window.history.forward()"},
    {"qv_ctx_reload", "window.location.reload()"},
    {"qv_ctx_copy", "document.execCommand('copy')"},
    {"qv_ctx_paste", "document.execCommand('paste')"},
}};

// Application-menu ids whose action is a page script.
constexpr std::array<IdScript, 5> APP_MENU_SCRIPTS = {{
    {"qv_back", "window.history.back()"},
    {"qv_forward", "window.history.forward()"},
    {"qv_home", "window.location.assign('/')"},
    {"qv_reload", "window.location.reload()"},
    {"qv_force_reload", "window.location.reload()"},
}};

// Actions that need native code rather than a page script; each one has exactly one id in
// APP_MENU_ACTIONS.
enum class AppMenuAction { Print, ZoomIn, ZoomOut, ZoomReset, ClearCache, Privacy, Support, Shortcuts };

constexpr std::array<std::pair<std::string_view, AppMenuAction>, 8> APP_MENU_ACTIONS = {{
    {"qv_print", AppMenuAction::Print},
    {"qv_zoom_in", AppMenuAction::ZoomIn},
    {"qv_zoom_out", AppMenuAction::ZoomOut},
    {"qv_zoom_reset", AppMenuAction::ZoomReset},
    {"qv_clear_cache", AppMenuAction::ClearCache},
    {"qv_privacy", AppMenuAction::Privacy},
    {"qv_support", AppMenuAction::Support},
    {"qv_shortcuts", AppMenuAction::Shortcuts},
}};

template <class Table>
const typename Table::value_type* find_id(const Table& table, std::string_view id) {
  for (const auto& entry : table) {
    if (entry.first == id) return &entry;
  }
  return nullptr;
}

// Does nothing when the Opener state is not managed; a failed open is dropped.
void open_external(const platform::AppHandle& app, const std::string& url) {
  if (auto opener = app.find_state<platform::plugins::Opener>()) (void)opener->open_external_url(app, url);
}

// Every result is dropped: a menu choice has nobody to answer.
void carry_out(const platform::AppHandle& app, const platform::Window& main, AppMenuAction action) {
  // Zoom steps start from current_zoom, so repeated choices accumulate.
  switch (action) {
    case AppMenuAction::Print:
      (void)main.print_page();
      return;
    case AppMenuAction::ZoomIn:
      (void)apply_zoom(app, current_zoom(app) + ZOOM_STEP);
      return;
    case AppMenuAction::ZoomOut:
      (void)apply_zoom(app, current_zoom(app) - ZOOM_STEP);
      return;
    case AppMenuAction::ZoomReset:
      (void)apply_zoom(app, ZOOM_DEFAULT);
      return;
    case AppMenuAction::ClearCache:
      (void)main.run_page_script(std::string(CLEAR_CACHE_SCRIPT));
      return;
    case AppMenuAction::Privacy:
      open_external(app, std::string(config::PRIVACY_POLICY_URL));
      return;
    case AppMenuAction::Support:
      open_external(app, support_mail_link());
      return;
    case AppMenuAction::Shortcuts:
      (void)open_shortcuts_window(app);
      return;
  }
}

}  // namespace

std::string support_mail_link() {
  std::string link(SUPPORT_MAIL_FORMAT);
  // The address replaces the first "{}". SUPPORT_MAIL_FORMAT must contain it, since find would
  // return npos and replace would then throw.
  link.replace(link.find("{}"), 2, config::SUPPORT_EMAIL_ADDRESS);
  return link;
}

std::string_view menu_page_script(std::string_view id) {
  // Context-menu ids are looked up first; the two tables share no id, so the order does not change
  // the result.
  if (const auto* entry = find_id(CONTEXT_MENU_SCRIPTS, id)) return entry->second;
  if (const auto* entry = find_id(APP_MENU_SCRIPTS, id)) return entry->second;
  return {};
}

bool handle_main_view_key(const platform::AppHandle& app, platform::ViewKeyAction action) {
  // Only the three zoom keys map to an action; any other key returns false so the platform handles
  // it.
  AppMenuAction zoom;
  switch (action) {
    case platform::ViewKeyAction::ZoomIn:
      zoom = AppMenuAction::ZoomIn;
      break;
    case platform::ViewKeyAction::ZoomOut:
      zoom = AppMenuAction::ZoomOut;
      break;
    case platform::ViewKeyAction::ZoomReset:
      zoom = AppMenuAction::ZoomReset;
      break;
    default:
      return false;
  }
  // Returns true even without a main window, so the key counts as handled and is not passed on.
  if (const auto main = app.find_window(MAIN_LABEL)) carry_out(app, *main, zoom);
  return true;
}

void handle_menu_command(const platform::AppHandle& app, const std::string& id) {
  const auto main = app.find_window(MAIN_LABEL);
  if (!main) return;
  // A script id is checked before APP_MENU_ACTIONS; reload and force reload run the same script.
  if (const std::string_view script = menu_page_script(id); !script.empty()) {
    (void)main->run_page_script(std::string(script));
    return;
  }
  // Ids in neither table, such as the tray's, are ignored.
  if (const auto* entry = find_id(APP_MENU_ACTIONS, id)) carry_out(app, *main, entry->second);
}

}  // namespace shell
