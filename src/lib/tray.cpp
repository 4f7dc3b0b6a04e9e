/*
 * Builds the tray's menu and icon and answers their events. build_tray makes the entries, puts
 * them in one menu, registers the "Launch at Login" item as TrayAutostartItem state, then builds
 * the icon with handle_tray_menu and handle_tray_click as its callbacks. toggle_autostart later
 * finds the item through that state. Every other action looks up window "main" and does nothing
 * when it is gone.
 */
#include "lib/tray.hpp"

#include "platform/plugins/launch_at_login.hpp"
#include "windows/main_window.hpp"

namespace shell {
namespace {

// Copies a view into the owned string that the platform's menu and tray calls take.
std::string text(std::string_view view) { return std::string(view); }

void toggle_autostart(const platform::AppHandle& app) {
  const auto state = app.find_state<TrayAutostartItem>();
  // Without the registered item there is no tick to read, so the click is ignored.
  if (!state) return;
  const platform::MenuItem item = state->item;  // the state's lock is not held beyond the look-up
  // The platform has already flipped the tick: it is what the user asks for.
  const auto wanted = item.is_checked();
  // When the tick cannot be read, the setting is left as it is.
  if (!wanted) return;
  const auto& launch = app.state<platform::plugins::LaunchAtLogin>();
  const auto changed = *wanted ? launch.enable_autostart() : launch.disable_autostart();
  // A failed change puts the tick back, so it keeps showing the real setting. For example, the
  // user ticks the item, so wanted is true; enable_autostart fails, and the tick is set back to
  // false.
  if (!changed) (void)item.set_checked(!*wanted);
}

}  // namespace

platform::Result<platform::Image> default_icon_or_error(const std::optional<platform::Image>& icon) {
  if (!icon) return platform::make_error("default window icon not bundled");
  return *icon;
}

void manage_tray_autostart_item(const platform::AppHandle& app, const platform::MenuItem& item) {
  (void)app.manage(std::make_shared<TrayAutostartItem>(TrayAutostartItem{item}));
}

platform::Result<void> build_tray(const platform::AppHandle& app, bool autostart_enabled) {
  auto autostart = platform::new_check_menu_item(app, text(TRAY_AUTOSTART_ID), "Launch at Login", true,
                                                 autostart_enabled);
  // Every step returns the first failure at once, and nothing later in the tray is built.
  if (!autostart) return autostart.error();
  auto show = platform::new_menu_item(app, text(TRAY_SHOW_ID), "Show Kelvara E-Invoice", true);
  if (!show) return show.error();
  auto hide = platform::new_menu_item(app, text(TRAY_HIDE_ID), "Hide", true);
  if (!hide) return hide.error();
  auto first_separator = platform::new_menu_separator(app);
  if (!first_separator) return first_separator.error();
  auto second_separator = platform::new_menu_separator(app);
  if (!second_separator) return second_separator.error();
  auto quit = platform::new_menu_item(app, text(TRAY_QUIT_ID), "Quit", true);
  if (!quit) return quit.error();

  // The menu order is show, hide, separator, "Launch at Login", separator, quit.
  auto menu = platform::new_menu(app, {*show, *hide, *first_separator, *autostart, *second_separator, *quit});
  if (!menu) return menu.error();
  // The item is registered only once the menu exists, so a failed menu build leaves no state
  // behind.
  manage_tray_autostart_item(app, *autostart);

  auto icon = default_icon_or_error(app.context().default_window_icon);
  if (!icon) return icon.error();
  auto tray = platform::TrayIconBuilder(text(TRAY_ID))
                  .tooltip(text(TRAY_TOOLTIP))
                  .icon(std::move(*icon))
                  .menu(std::move(*menu))
                  .menu_on_left_click(false)
                  .on_menu_event(handle_tray_menu)
                  .on_tray_icon_event(handle_tray_click)
                  .build(app);
  if (!tray) return tray.error();
  return platform::ok();
}

void handle_tray_menu(const platform::AppHandle& app, const std::string& id) {
  // The autostart entry is handled before the main window is looked up, so it works even when that
  // window is gone.
  if (id == TRAY_AUTOSTART_ID) return toggle_autostart(app);
  const auto main = app.find_window(MAIN_LABEL);
  if (!main) return;
  if (id == TRAY_SHOW_ID) {
    show_restored_and_focused(*main);
  } else if (id == TRAY_HIDE_ID) {
    (void)main->hide();
  } else if (id == TRAY_QUIT_ID) {
    // Quitting from the tray ends the event loop with exit code 0.
    app.exit(0);
  }
}

void handle_tray_click(const platform::AppHandle& app, const platform::TrayIconEvent& event) {
  // Only the release of the left button counts. A press, a double click or any other button is
  // ignored.
  if (event.kind != platform::TrayEventKind::Click || event.button != platform::MouseButton::Left ||
      event.state != platform::MouseButtonState::Up) {
    return;
  }
  const auto main = app.find_window(MAIN_LABEL);
  if (!main) return;
  const auto visible = main->is_visible();
  // When visibility cannot be read, the window is treated as hidden and is shown.
  if (visible && *visible) {
    (void)main->hide();
  } else {
    show_restored_and_focused(*main);
  }
}

void show_restored_and_focused(const platform::Window& window) {
  (void)window.show();
  (void)window.restore();
  (void)window.focus();
}

}  // namespace shell
