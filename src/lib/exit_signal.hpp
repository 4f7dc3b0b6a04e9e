// A request from outside to end the shell (the desktop session ending, the
// terminal closing, Ctrl+C): the platform quits as the tray's Quit does; the
// shell says which signal asked, on standard error and in the log.
#pragma once

#include "platform/core/app.hpp"

#include <string>

namespace shell {

// "[qv-desktop] Received SIGTERM — quitting", with the signal's name.
std::string exit_signal_line(const std::string& signal);

void log_exit_signal(const platform::AppHandle& app, const std::string& signal);

}  // namespace shell
