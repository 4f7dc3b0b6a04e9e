// Recovery from a first load that never finishes: the stuck-window failsafe
// (two tiers, FAILSAFE_TIER_DELAY apart, each skipped while known offline)
// and the reload of the main page whenever the shell is announced online
// before its first load has finished.
#pragma once

#include "lib/setup.hpp"
#include "platform/core/app.hpp"
#include "splash_progress/splash_progress.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

inline constexpr platform::Duration FAILSAFE_TIER_DELAY = std::chrono::seconds(20);
inline constexpr std::string_view RELOAD_SCRIPT = "window.location.reload()";

// What the second tier shows on the splash page.
SplashProgress failsafe_error_progress();

// "window.location.replace('…')" with every single quote of the URL
// preceded by a backslash; nothing else is escaped.
std::string navigation_script(std::string_view url);

// The failsafe task. Tier 1, FAILSAFE_TIER_DELAY after its start: forgets
// the last session and shows, focuses and sends the main window to the
// start URL (the splash stays). Tier 2, as long again after tier 1: the
// splash page's error stage. Each tier is skipped with its log line while
// known offline; the task ends when it wakes to find the page loaded.
platform::Task<> run_stuck_window_failsafe(platform::AppHandle app, std::string start_url, PageLoadedFlag page_loaded);

void spawn_stuck_window_failsafe(const platform::AppHandle& app, std::string start_url, PageLoadedFlag page_loaded);

// One "qv://network-online" event: until the first load has finished, reloads the
// main window's page. Runs on the emitting thread.
void reload_if_not_loaded(const platform::AppHandle& app, const PageLoadedFlag& page_loaded);

// Registers reload_if_not_loaded for every "qv://network-online" event, for the
// life of the process.
void listen_network_online(const platform::AppHandle& app, PageLoadedFlag page_loaded);

}  // namespace shell
