// The system-wide shortcut Ctrl+Shift+B, which brings the main window to
// the front from anywhere.
#pragma once

#include "platform/core/app.hpp"
#include "platform/plugins/global_shortcut.hpp"

#include <string>

namespace shell {

// Control and Shift with the key B, no other modifier.
inline const platform::Shortcut FOCUS_SHORTCUT{true, true, false, false, "B"};

// Registers FOCUS_SHORTCUT with handle_focus_shortcut. A failure writes
// "[kelvara-einvoice] global shortcut register failed: " and the reason to
// standard error (nothing to the log file); the shell goes on without it.
void register_focus_shortcut(const platform::AppHandle& app);

// A press shows, un-minimises and focuses the main window; a release does nothing.
void handle_focus_shortcut(const platform::AppHandle& app, const std::string& shortcut,
                           platform::plugins::ShortcutState state);

}  // namespace shell
