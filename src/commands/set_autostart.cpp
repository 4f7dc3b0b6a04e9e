/*
 * Reads the enabled flag from the call, then turns launch at login on or off through the managed
 * LaunchAtLogin state, answering null or the first error.
 */
#include "commands/autostart.hpp"

#include "platform/plugins/launch_at_login.hpp"

namespace shell {

CommandResult qv_set_autostart(const platform::AppHandle& app, const platform::CommandCall& call) {
  auto args = read_set_autostart_args(call);
  if (!args) return args.error();
  const auto& launch = app.state<platform::plugins::LaunchAtLogin>();
  auto changed = args->enabled ? launch.enable_autostart() : launch.disable_autostart();
  if (!changed) return changed.error();
  return platform::json(nullptr);
}

}  // namespace shell
