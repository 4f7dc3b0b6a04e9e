// qv_clear_cache: wipes the browsing data of the main window's web view
// (cookies, caches, storage), then, once the clearing has ended, reloads its
// page. The shell's own files are not touched.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

// "main window not available", or the clear request's text (no reload then);
// null otherwise, as soon as the clearing is handed over. A refused reload is
// ignored.
CommandResult qv_clear_cache(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
