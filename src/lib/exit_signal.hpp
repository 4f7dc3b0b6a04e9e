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

// A hook of the test configuration (config::TEST_HOOKS), wanted when the
// environment has KELVARA_TEST_PRINT_AT_EXIT_SIGNAL=1: a signal to end asks
// for the main window's print on the main thread once the exit has begun and
// before the quit reaches the event loop. That is the order, otherwise left
// to the threads, of a print asked for just as the session ends, in which no
// print dialog may open; the end-to-end test drives it with this hook.
bool print_at_exit_signal_wanted();
void print_at_exit_signal(const platform::AppHandle& app, const std::string& signal);

}  // namespace shell
