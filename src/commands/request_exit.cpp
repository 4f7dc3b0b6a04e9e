/*
 * Destroys window "main" when present, asks for exit with code 0, and answers null.
 */
#include "commands/request_exit.hpp"

#include "windows/main_window.hpp"

namespace shell {

CommandResult qv_request_exit(const platform::AppHandle& app, const platform::CommandCall&) {
  if (auto main = app.find_window(MAIN_LABEL)) (void)main->destroy();
  app.exit(0);
  return platform::json(nullptr);
}

}  // namespace shell
