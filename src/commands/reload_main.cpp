/*
 * Reloads the main page by script, then starts a delayed task. If the splash is still open after
 * the delay, that task logs a line, shows and focuses window "main", and closes the splash.
 */
#include "commands/reload_main.hpp"

#include "lib/log_file.hpp"
#include "windows/main_window.hpp"
#include "windows/splash_window.hpp"

namespace shell {

CommandResult qv_reload_main(const platform::AppHandle& app, const platform::CommandCall&) {
  auto main = main_window(app);
  if (!main) return main.error();
  if (auto reload = main->run_page_script(std::string(RELOAD_SCRIPT)); !reload) return reload.error();
  app.spawn_task(retry_escape_hatch(app));
  return platform::json(nullptr);
}

platform::Task<> retry_escape_hatch(platform::AppHandle app) {
  co_await app.runtime().sleep_for(RETRY_ESCAPE_HATCH_DELAY);
  // Once the splash is gone, the task ends without logging or touching any window.
  if (!app.find_window(SPLASH_LABEL)) co_return;
  log_to_file(RETRY_ESCAPE_HATCH_LINE);
  if (auto main = app.find_window(MAIN_LABEL)) {
    (void)main->show();
    (void)main->focus();
  }
  if (auto splash = app.find_window(SPLASH_LABEL)) (void)splash->close();
}

}  // namespace shell
