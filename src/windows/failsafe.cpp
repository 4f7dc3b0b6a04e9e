/*
 * Recovers from a main-window first load that never finishes. The spawned task sleeps
 * FAILSAFE_TIER_DELAY and checks the shared PageLoadedFlag before each tier. Tier one drops the
 * saved session file, then shows the main window and navigates it to the start URL. After a second
 * delay, tier two pushes the error stage to the splash. Both tiers back off while known_offline
 * reports the shell offline. Separately, a listener for the network-online event reloads the main
 * page while that same flag, which the page-load handler sets, is still unset.
 */
#include "windows/failsafe.hpp"

#include "lib/log_file.hpp"
#include "network/network_state.hpp"
#include "windows/main_window.hpp"
#include "windows/session.hpp"

#include <unistd.h>

namespace shell {
namespace {

constexpr std::string_view NETWORK_ONLINE_EVENT = "qv://network-online";

// The last-session file goes; a missing file or a failed removal is passed over.
void forget_last_session(const platform::AppHandle& app) {
  if (const auto path = last_session_path(app)) (void)::unlink(path->c_str());
}

void tier_one(const platform::AppHandle& app, const std::string& start_url) {
  if (known_offline(app)) {
    log_to_file(
        "[qv-desktop] Stuck-window failsafe tier 1 skipped — known offline; leaving splash's \"Waiting for "
        "connection…\" up");
    return;
  }
  log_to_file("[qv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to default URL");
  forget_last_session(app);
  if (auto main = app.find_window(MAIN_LABEL)) {
    (void)main->show();
    (void)main->focus();
    (void)main->run_page_script(navigation_script(start_url));
  }
}

void tier_two(const platform::AppHandle& app) {
  if (known_offline(app)) {
    log_to_file(
        "[qv-desktop] Stuck-window failsafe tier 2 skipped — still offline; leaving splash's own waiting message in "
        "place");
    return;
  }
  log_to_file("[qv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing error on splash");
  (void)emit_splash_progress(app, failsafe_error_progress());
}

}  // namespace

SplashProgress failsafe_error_progress() {
  return {"error", "Can\u2019t reach the app. Check your connection, or click Retry to reset and reload."};
}

std::string navigation_script(std::string_view url) {
  std::string script = "window.location.replace('";
  for (const char c : url) {
    // Only the single quote gets a backslash, so /a'b becomes window.location.replace('/a\'b'),
    // and the quote cannot end the script's string literal early.
    if (c == '\'') script += '\\';
    script += c;
  }
  return script + "')";
}

platform::Task<> run_stuck_window_failsafe(platform::AppHandle app, std::string start_url,
                                           PageLoadedFlag page_loaded) {
  co_await app.runtime().sleep_for(FAILSAFE_TIER_DELAY);
  // The flag is read after each sleep, so a load that finishes during the first delay ends the
  // task before any tier runs.
  if (page_loaded->load()) co_return;
  tier_one(app, start_url);
  co_await app.runtime().sleep_for(FAILSAFE_TIER_DELAY);
  if (page_loaded->load()) co_return;
  tier_two(app);
}

void spawn_stuck_window_failsafe(const platform::AppHandle& app, std::string start_url, PageLoadedFlag page_loaded) {
  app.spawn_task(run_stuck_window_failsafe(app, std::move(start_url), std::move(page_loaded)));
}

void reload_if_not_loaded(const platform::AppHandle& app, const PageLoadedFlag& page_loaded) {
  if (page_loaded->load()) return;
  if (auto main = app.find_window(MAIN_LABEL)) (void)main->run_page_script(std::string(RELOAD_SCRIPT));
}

void listen_network_online(const platform::AppHandle& app, PageLoadedFlag page_loaded) {
  // The listener holds no handle of the application that owns it.
  std::weak_ptr<platform::AppCore> weak = app.core_ptr();
  (void)app.listen_event(std::string(NETWORK_ONLINE_EVENT),
                         [weak, page_loaded = std::move(page_loaded)](const platform::Event&) {
                           // Once the application is gone the lock fails and the event is simply
                           // dropped.
                           if (auto core = weak.lock()) reload_if_not_loaded(platform::AppHandle(core), page_loaded);
                         });
}

}  // namespace shell
