// qv_reload_main: reloads the main window's page, then, should the splash
// still be open six seconds later, reveals the main window and closes the
// splash, whatever the page has done meanwhile.
#pragma once

#include "commands/dispatch.hpp"

#include <chrono>
#include <string_view>

namespace shell {

// The script that reloads a page in place.
inline constexpr std::string_view RELOAD_SCRIPT = "window.location.reload()";
inline constexpr platform::Duration RETRY_ESCAPE_HATCH_DELAY = std::chrono::seconds(6);
inline constexpr std::string_view RETRY_ESCAPE_HATCH_LINE =
    "[qv-desktop] Retry escape hatch: page-load did not fire within grace; revealing main window";

// "main window not available", or the script request's text; null at once
// otherwise, with one more escape hatch started.
CommandResult qv_reload_main(const platform::AppHandle& app, const platform::CommandCall& call);

// After RETRY_ESCAPE_HATCH_DELAY, when window "splash" is still there: the
// log line, window "main" shown and focused, the splash closed. Else nothing.
platform::Task<> retry_escape_hatch(platform::AppHandle app);

}  // namespace shell
