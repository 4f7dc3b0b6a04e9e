// The native context menu over the main window's page.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// Back, Forward, Reload, a separator, Copy, Paste, popped up at the mouse
// pointer over window "main"; answers null once the menu has closed. The
// chosen item comes back as a menu event. "webview not found" without
// window "main". The menu's entries are made on the main thread (quick work
// it waits for); while the menu is up the task holds no thread.
platform::Task<CommandResult> qv_show_context_menu(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
