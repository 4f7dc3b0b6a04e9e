// qv_request_exit: ends the application. The main window is destroyed first,
// without a close request, so it is not merely hidden.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// Destroys window "main" (when there), asks for the exit with code 0 and
// answers null; never fails.
CommandResult qv_request_exit(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
