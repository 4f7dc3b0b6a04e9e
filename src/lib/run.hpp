// The program's start routine.
#pragma once

namespace shell {

// Assembles the application on the platform and runs its event loop; never returns.
[[noreturn]] void run();

}  // namespace shell
