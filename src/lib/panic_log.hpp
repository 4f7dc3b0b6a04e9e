// The panic log: one entry per panic in the user's temporary folder, the
// trace a windowed process leaves of its end.
#pragma once

#include "platform/os/fatal.hpp"

#include <chrono>

namespace shell {

using SystemClock = std::chrono::system_clock::time_point (*)();

std::chrono::system_clock::time_point system_now() noexcept;

// The panic hook: appends "[epoch {seconds}] PANIC: {description}" and a line
// feed to "kelvara-einvoice-desktop-panic.log" in the temporary folder, then
// hands the panic to `previous`. A file error loses the entry and nothing else.
void write_panic_log(const platform::PanicInfo& info, const platform::PanicHook& previous,
                     SystemClock clock = system_now);

// Puts write_panic_log in place of the hook in force, which it keeps as its
// previous hook, and routes uncaught exceptions and fatal signals into panics.
void install_panic_hook();

}  // namespace shell
