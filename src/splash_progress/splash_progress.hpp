// Splash progress: the background task that tells the splash page how the
// main window's first load is going, at fixed times after it starts, until
// the page has loaded or the splash window is gone.
#pragma once

#include "lib/setup.hpp"
#include "platform/core/app.hpp"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view SPLASH_PROGRESS_EVENT = "qv://splash-progress";

// The payload of SPLASH_PROGRESS_EVENT: {"stage": …, "message": …}.
struct SplashProgress {
  std::string stage;
  std::string message;
};

struct SplashStage {
  platform::Duration offset;  // from the task's start
  std::string_view stage;
  std::string_view message;
};

inline constexpr std::array<SplashStage, 4> SPLASH_STAGES = {{
    {std::chrono::milliseconds(400), "connecting", "Connecting\u2026"},
    {std::chrono::seconds(3), "loading", "Still loading\u2026"},
    {std::chrono::seconds(6), "slow", "Slow response \u2014 hang tight."},
    {std::chrono::seconds(10), "waiting_offline", "Waiting for connection\u2026"},
}};

// The pause between repeats of the last stage once the table is done.
inline constexpr platform::Duration SPLASH_REPEAT_INTERVAL = std::chrono::seconds(20);

// True while the page has not loaded and window "splash" exists; the
// window is not looked up once the flag is set.
bool splash_still_needed(const platform::AppHandle& app, const PageLoadedFlag& page_loaded);

// Sends SPLASH_PROGRESS_EVENT to every page and in-process listener.
platform::Result<void> emit_splash_progress(const platform::AppHandle& app, const SplashProgress& progress);

// The task: each row of SPLASH_STAGES at its own deadline from the start
// (a late wake-up does not shift later rows), then the last row again after
// every SPLASH_REPEAT_INTERVAL; it ends at the first check that finds the
// splash no longer needed. Emission errors are dropped.
platform::Task<> run_splash_progress(platform::AppHandle app, PageLoadedFlag page_loaded);

// Starts run_splash_progress on the shared run time; nothing awaits it.
void spawn_splash_progress(const platform::AppHandle& app, PageLoadedFlag page_loaded);

}  // namespace shell
