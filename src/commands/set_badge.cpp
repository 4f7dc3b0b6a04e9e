/*
 * Sets the main window's app badge to the count read from the call, answering null; an argument
 * error or a missing main window is returned before any badge request is made.
 */
#include "commands/window_commands.hpp"

namespace shell {

CommandResult qv_set_badge(const platform::AppHandle& app, const platform::CommandCall& call) {
  auto args = read_set_badge_args(call);
  if (!args) return args.error();
  auto main = main_window(app);
  if (!main) return main.error();
  if (auto requested = main->set_app_badge(args->count); !requested) return requested.error();
  return platform::json(nullptr);
}

}  // namespace shell
