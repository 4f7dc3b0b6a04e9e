// Reading and setting launch at login from the page. The tray's "Launch at
// Login" tick is not updated by these.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// true or false; a failed query answers the plug-in's text.
CommandResult qv_get_autostart(const platform::AppHandle& app, const platform::CommandCall& call);
// "enabled": true writes the login entry, false removes it; answers null.
CommandResult qv_set_autostart(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
