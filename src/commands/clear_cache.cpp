#include "commands/clear_cache.hpp"

#include "commands/reload_main.hpp"

namespace shell {

CommandResult qv_clear_cache(const platform::AppHandle& app, const platform::CommandCall&) {
  auto main = main_window(app);
  if (!main) return main.error();
  // The page reloads once the clearing has ended: a reload started beside it
  // could still find the cookies and storage it is meant to lose. The
  // reload holds no handle of the application that owns it.
  std::weak_ptr<platform::AppCore> weak = app.core_ptr();
  const auto reload = [weak] {
    auto core = weak.lock();
    if (!core) return;
    if (auto again = main_window(platform::AppHandle(core))) (void)again->run_page_script(std::string(RELOAD_SCRIPT));
  };
  if (auto cleared = main->clear_web_data(reload); !cleared) return cleared.error();
  return platform::json(nullptr);
}

}  // namespace shell
