/*
 * Answers the page with whether launch at login is on, as a JSON boolean, or with the
 * launch-at-login plug-in's error.
 */
#include "commands/autostart.hpp"

#include "platform/plugins/launch_at_login.hpp"

namespace shell {

CommandResult qv_get_autostart(const platform::AppHandle& app, const platform::CommandCall&) {
  auto enabled = app.state<platform::plugins::LaunchAtLogin>().query_autostart();
  if (!enabled) return enabled.error();
  return platform::json(*enabled);
}

}  // namespace shell
