/*
 * Opens or raises the keyboard-shortcuts window and answers null, or passes on the window's build
 * error.
 */
#include "commands/open_shortcuts.hpp"

#include "windows/shortcuts_window.hpp"

namespace shell {

CommandResult qv_open_shortcuts(const platform::AppHandle& app, const platform::CommandCall&) {
  if (auto opened = open_shortcuts_window(app); !opened) return opened.error();
  return platform::json(nullptr);
}

}  // namespace shell
