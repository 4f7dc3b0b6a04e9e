#include "commands/clear_cache.hpp"

#include "commands/reload_main.hpp"

namespace shell {

CommandResult qv_clear_cache(const platform::AppHandle& app, const platform::CommandCall&) {
  auto main = main_window(app);
  if (!main) return main.error();
  if (auto cleared = main->clear_web_data(); !cleared) return cleared.error();
  (void)main->run_page_script(std::string(RELOAD_SCRIPT));
  return platform::json(nullptr);
}

}  // namespace shell
