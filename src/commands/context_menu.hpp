// The native context menu over the main window's page.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// Back, Forward, Reload, a separator, Copy, Paste, popped up at the mouse
// pointer over window "main"; answers null once the menu has closed. The
// chosen item comes back as a menu event. "webview not found" without
// window "main".
CommandResult qv_show_context_menu(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
