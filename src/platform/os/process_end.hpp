// How the process ends when its exit handling cannot or must not be waited
// for: a repeated request to end, or a quit that does not finish.
#pragma once

#include <chrono>
#include <string>

namespace platform::os {

// "SIGTERM", "SIGHUP", …; "signal N" for a number without a name.
std::string signal_name(int signal);

// Ends the process by the signal's default action, as if nothing had been
// listening for it; exit code 128 + signal should the signal not end it.
// For a signal the program heard that is the action it started with: a
// program starts with each signal's default action or with it ignored, and
// one it started with ignored is never listened for (exit_signal_watch.hpp).
[[noreturn]] void end_by_signal(int signal);

// From now on, the process ends with the exit code after `patience` unless it
// has ended by itself before, with a line on standard error. Once per
// process: a later call changes nothing.
void end_after(std::chrono::milliseconds patience, int code);

}  // namespace platform::os
