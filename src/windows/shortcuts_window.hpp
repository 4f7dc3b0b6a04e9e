// The keyboard-shortcuts window: the embedded cheat sheet, opened on demand,
// never more than one.
#pragma once

#include "platform/core/app.hpp"

#include <string_view>

namespace shell {

inline constexpr std::string_view SHORTCUTS_LABEL = "shortcuts";
inline constexpr std::string_view SHORTCUTS_PAGE = "shortcuts.html";
inline constexpr std::string_view SHORTCUTS_TITLE = "Keyboard Shortcuts";
inline constexpr double SHORTCUTS_WIDTH = 520;
inline constexpr double SHORTCUTS_HEIGHT = 620;

// Shows and focuses window "shortcuts" when it exists (not un-minimised),
// else builds it: centred, not resizable, visible. Any thread. The error is
// the build's; a build refused because another call built the window
// meanwhile brings that window forward instead.
platform::Result<void> open_shortcuts_window(const platform::AppHandle& app);

}  // namespace shell
