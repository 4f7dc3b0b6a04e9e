/*
 * Asks window "main" to print its page and answers null once the request is accepted; otherwise it
 * answers the error.
 */
#include "commands/window_commands.hpp"

namespace shell {

CommandResult qv_print(const platform::AppHandle& app, const platform::CommandCall&) {
  auto main = main_window(app);
  if (!main) return main.error();
  if (auto requested = main->print_page(); !requested) return requested.error();
  return platform::json(nullptr);
}

}  // namespace shell
