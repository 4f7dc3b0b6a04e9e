// The main window's page loads: every event is logged, and the first load
// that finishes while online ends the splash phase with the splash swap.
#pragma once

#include "lib/setup.hpp"
#include "platform/core/app.hpp"

#include <chrono>

namespace shell {

// The least time between SplashShownAt and the splash swap.
inline constexpr platform::Duration MIN_SPLASH_TIME = std::chrono::milliseconds(600);

// One page-load event of the main window. A finished load while online is
// remembered as the last session; the first one sets the flag and swaps the
// splash for the main window, at once or, within MIN_SPLASH_TIME of the
// splash being shown, from a task when that time is up. Main thread.
void handle_page_load(const platform::AppHandle& app, const PageLoadedFlag& page_loaded,
                      platform::PageLoadKind kind, const platform::Url& url);

// Closes window "splash", then shows and focuses window "main"; every
// failure and every missing window is passed over.
void swap_splash(const platform::AppHandle& app);

}  // namespace shell
