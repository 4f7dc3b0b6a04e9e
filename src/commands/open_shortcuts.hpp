// qv_open_shortcuts: opens the keyboard-shortcuts window or brings it forward.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// null, or the text of the window's build error.
CommandResult qv_open_shortcuts(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
