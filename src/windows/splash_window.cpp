#include "windows/splash_window.hpp"

namespace shell {

platform::Result<platform::Window> build_splash_window(const platform::AppHandle& app) {
  return platform::WindowBuilder(app, std::string(SPLASH_LABEL), platform::WebviewUrl::app(std::string(SPLASH_PAGE)))
      .title(std::string(SPLASH_TITLE))
      .inner_size(SPLASH_WIDTH, SPLASH_HEIGHT)
      .resizable(false)
      .decorations(false)
      .skip_taskbar(true)
      .drag_region(true)
      .center()
      .background_color(SPLASH_BACKGROUND)
      .visible(true)
      .view_keys(false)
      // The page's motion is a thin bar and a faint glow that seldom moves a
      // whole pixel: painted where it changes, it costs a fraction of what
      // composing the whole window at every frame costs without a GPU.
      .compositing(false)
      .build();
}

void manage_splash_shown_at(const platform::AppHandle& app, platform::Instant at) {
  (void)app.manage(std::make_shared<SplashShownAt>(SplashShownAt{at}));
}

}  // namespace shell
