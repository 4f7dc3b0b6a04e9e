/*
 * Ends the splash phase when the main page first finishes loading. handle_page_load logs every
 * event and ignores starts, as well as finishes that occur while known offline. It saves the URL
 * as the last session on every online finish. An exchange on the shared flag lets only the first
 * finish swap. That swap is put off, through a spawned task, until MIN_SPLASH_TIME after the
 * recorded SplashShownAt.
 */
#include "windows/page_load.hpp"

#include "lib/log_file.hpp"
#include "network/network_state.hpp"
#include "windows/main_window.hpp"
#include "windows/session.hpp"
#include "windows/splash_window.hpp"

#include <string>

namespace shell {
namespace {

std::string_view kind_name(platform::PageLoadKind kind) {
  return kind == platform::PageLoadKind::Started ? "Started" : "Finished";
}

platform::Task<> swap_splash_after(platform::AppHandle app, platform::Duration delay) {
  co_await app.runtime().sleep_for(delay);
  swap_splash(app);
}

}  // namespace

void handle_page_load(const platform::AppHandle& app, const PageLoadedFlag& page_loaded,
                      platform::PageLoadKind kind, const platform::Url& url) {
  print_and_log("[qv-desktop] Page load event: " + std::string(kind_name(kind)) + ", url: " + url.str());
  if (kind != platform::PageLoadKind::Finished) return;
  if (known_offline(app)) {
    print_and_log("[qv-desktop] Page load finished while offline — likely the browser's own error page, not swapping");
    return;
  }
  print_and_log("[qv-desktop] Page load finished, swapping splash");
  save_last_session(app, url.str());
  // exchange reads and sets in one step, so only one finish ever gets past here, while later
  // finishes still update the saved session above.
  if (page_loaded->exchange(true)) return;

  const auto shown = app.find_state<SplashShownAt>();
  // With no SplashShownAt state there is nothing to wait for, so the swap happens at once.
  if (!shown) return swap_splash(app);
  const platform::Duration elapsed = app.runtime().elapsed_since(shown->at);
  if (elapsed >= MIN_SPLASH_TIME) return swap_splash(app);
  // A finish 250 ms after the splash appeared waits the remaining 350 ms.
  app.spawn_task(swap_splash_after(app, MIN_SPLASH_TIME - elapsed));
}

void swap_splash(const platform::AppHandle& app) {
  if (auto splash = app.find_window(SPLASH_LABEL)) (void)splash->close();
  if (auto main = app.find_window(MAIN_LABEL)) {
    (void)main->show();
    (void)main->focus();
  }
}

}  // namespace shell
