#include "windows/shortcuts_window.hpp"

namespace shell {
namespace {

bool bring_forward(const platform::AppHandle& app) {
  auto window = app.find_window(SHORTCUTS_LABEL);
  if (!window) return false;
  (void)window->show();
  (void)window->focus();
  return true;
}

}  // namespace

platform::Result<void> open_shortcuts_window(const platform::AppHandle& app) {
  if (bring_forward(app)) return platform::ok();
  auto built = platform::WindowBuilder(app, std::string(SHORTCUTS_LABEL),
                                       platform::WebviewUrl::app(std::string(SHORTCUTS_PAGE)))
                   .title(std::string(SHORTCUTS_TITLE))
                   .inner_size(SHORTCUTS_WIDTH, SHORTCUTS_HEIGHT)
                   .resizable(false)
                   .center()
                   .view_keys(false)
                   .build();
  if (built) return platform::ok();
  // The look-up and the build are two steps: a call at the same moment may
  // have built the window in between, and labels are unique.
  if (bring_forward(app)) return platform::ok();
  return built.error();
}

}  // namespace shell
