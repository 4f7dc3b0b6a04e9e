/*
 * Hands the page the pending route once: taking it empties PendingDeepLink, so a second call
 * answers null, and each route handed out is also logged.
 */
#include "commands/take_pending_deep_link.hpp"

#include "deep_link/deep_link.hpp"
#include "lib/log_file.hpp"

namespace shell {

CommandResult qv_take_pending_deep_link(const platform::AppHandle& app, const platform::CommandCall&) {
  auto route = take_pending_deep_link(app);
  if (!route) return platform::json(nullptr);
  log_to_file(std::string(DEEP_LINK_CONSUMED_LINE) + *route);
  return platform::json(std::move(*route));
}

}  // namespace shell
