/*
 * Drives the splash page's progress messages. spawn_splash_progress starts run_splash_progress,
 * which walks SPLASH_STAGES against deadlines measured from its start and then repeats the last
 * row. It checks splash_still_needed before every emission. Each row's string views are copied
 * into a SplashProgress and sent as an ordered JSON event.
 */
#include "splash_progress/splash_progress.hpp"

#include "windows/splash_window.hpp"

namespace shell {
namespace {

SplashProgress progress_of(const SplashStage& row) { return {std::string(row.stage), std::string(row.message)}; }

}  // namespace

bool splash_still_needed(const platform::AppHandle& app, const PageLoadedFlag& page_loaded) {
  if (page_loaded->load()) return false;
  return app.find_window(SPLASH_LABEL).has_value();
}

platform::Result<void> emit_splash_progress(const platform::AppHandle& app, const SplashProgress& progress) {
  // Compact, "stage" before "message".
  return app.emit_event_ordered(SPLASH_PROGRESS_EVENT,
                                platform::ordered_json{{"stage", progress.stage}, {"message", progress.message}});
}

platform::Task<> run_splash_progress(platform::AppHandle app, PageLoadedFlag page_loaded) {
  platform::Runtime& runtime = app.runtime();
  const platform::Instant start = runtime.now();
  // Each check comes after its sleep, so a page that loads during a wait gets no further event: a
  // load at 2 s ends the task at the 3 s deadline.
  for (const SplashStage& row : SPLASH_STAGES) {
    co_await runtime.sleep_to_deadline(start + row.offset);
    if (!splash_still_needed(app, page_loaded)) co_return;
    (void)emit_splash_progress(app, progress_of(row));
  }
  const SplashProgress repeated = progress_of(SPLASH_STAGES.back());
  for (;;) {
    co_await runtime.sleep_for(SPLASH_REPEAT_INTERVAL);
    if (!splash_still_needed(app, page_loaded)) co_return;
    (void)emit_splash_progress(app, repeated);
  }
}

void spawn_splash_progress(const platform::AppHandle& app, PageLoadedFlag page_loaded) {
  app.spawn_task(run_splash_progress(app, std::move(page_loaded)));
}

}  // namespace shell
