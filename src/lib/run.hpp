// The program's start routine.
#pragma once

#include "platform/core/app.hpp"

namespace shell {

// Registers the plug-ins in order, the three shared states and the handlers.
void assemble(platform::Builder& builder);

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it.
platform::AppContext build_context_with_large_stack();

// Installs the panic hook, assembles the application on the platform and runs its event loop; never returns.
[[noreturn]] void run();

}  // namespace shell
