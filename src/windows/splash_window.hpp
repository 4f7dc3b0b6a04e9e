// The splash window: the embedded splash page, shown while the main window
// loads the web application behind it.
#pragma once

#include "platform/core/app.hpp"

#include <string_view>

namespace shell {

inline constexpr std::string_view SPLASH_LABEL = "splash";
inline constexpr std::string_view SPLASH_PAGE = "index.html";
inline constexpr std::string_view SPLASH_TITLE = "Kelvara E-Invoice";
inline constexpr double SPLASH_WIDTH = 560;
inline constexpr double SPLASH_HEIGHT = 360;
// #0A0F1E, for the window and its web view.
inline constexpr platform::Rgba SPLASH_BACKGROUND{10, 15, 30, 255};

// When the splash was shown: the monotonic instant taken right after it was
// asked to show and focus. Set once per process and never changed.
struct SplashShownAt {
  platform::Instant at;
};

// Builds the splash window, visible, frameless, not resizable, outside the
// taskbar and centred.
platform::Result<platform::Window> build_splash_window(const platform::AppHandle& app);

// Stores the instant as SplashShownAt; an instant already stored stays.
void manage_splash_shown_at(const platform::AppHandle& app, platform::Instant at);

}  // namespace shell
