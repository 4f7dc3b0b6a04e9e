// qv_take_pending_deep_link: hands the page the deep link that arrived before
// it could listen for one; each pending route is handed out once.
#pragma once

#include "commands/dispatch.hpp"

#include <string_view>

namespace shell {

// Followed by the route, written to the log file when a route is handed out.
inline constexpr std::string_view DEEP_LINK_CONSUMED_LINE = "[qv-desktop] Cold-start deep link consumed: ";

// The pending route as a JSON string, or null; never fails.
CommandResult qv_take_pending_deep_link(const platform::AppHandle& app, const platform::CommandCall& call);

}  // namespace shell
