/*
 * Registers the focus shortcut at startup and, on each press, brings the main window forward; a
 * failed registration is reported on standard error only.
 */
#include "lib/global_shortcut.hpp"

#include "lib/tray.hpp"
#include "windows/main_window.hpp"

#include <cstdio>

namespace shell {

void register_focus_shortcut(const platform::AppHandle& app) {
  const auto registered = app.state<platform::plugins::GlobalShortcut>().register_global_shortcut(
      app, FOCUS_SHORTCUT, handle_focus_shortcut);
  if (registered) return;
  // Best effort, like every write to standard error.
  const std::string line = "[kelvara-einvoice] global shortcut register failed: " + registered.message() + "\n";
  (void)std::fputs(line.c_str(), stderr);
  (void)std::fflush(stderr);
}

void handle_focus_shortcut(const platform::AppHandle& app, const std::string& shortcut,
                           platform::plugins::ShortcutState state) {
  (void)shortcut;
  // The handler receives both press and release; acting on the press alone keeps one keystroke
  // from raising the window twice.
  if (state == platform::plugins::ShortcutState::Released) return;
  // Nothing happens when no main window exists.
  if (const auto main = app.find_window(MAIN_LABEL)) show_restored_and_focused(*main);
}

}  // namespace shell
