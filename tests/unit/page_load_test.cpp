// The main window's page loads and the splash swap, driven through the
// backend's page-load callback with the manual run time.
#include "lib/log_file.hpp"
#include "network/network_state.hpp"
#include "support/shell_app.hpp"
#include "support/shell_windows.hpp"
#include "windows/main_window.hpp"
#include "windows/page_load.hpp"
#include "windows/session.hpp"
#include "windows/splash_window.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::PageLoadKind;

namespace {

const std::string BASE(config::KELVARA_WEB_URL);
const std::string PAGE = BASE + "/en/invoices/1";
const std::string OTHER_PAGE = BASE + "/en/invoices/2";
// The order a swap performs: the splash closes first, then main is shown and focused.
const std::vector<std::string> SWAP = {"splash.close", "main.show", "main.focus"};

using Windows = test::ShellWindows;

// The splash stays up at least 600 ms from when it was shown. A load finishing earlier sets the
// loaded flag and the session at once, but schedules one sleeper for the rest. For example, at 599
// ms the sleeper waits 1 ms: advancing 1 ms minus 1 ns changes nothing, and the last nanosecond
// swaps.
TEST(PageLoad, FirstFinishedLoadSwapsNoEarlierThanTheMinimumSplashTime) {
  const struct {
    const char* name;
    platform::Duration shown_for;
    platform::Duration still_to_wait;
  } cases[] = {
      {"599 ms after the splash was shown", 599ms, 1ms},
      {"at once after the splash was shown", 0ms, 600ms},
      {"exactly 600 ms after", 600ms, 0ms},
      {"long after", 20s, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Windows t;
    t.app.advance(c.shown_for);
    t.load(PageLoadKind::Finished, PAGE);
    EXPECT_TRUE(t.page_loaded->load());
    EXPECT_EQ(t.session(), PAGE);
    if (c.still_to_wait == 0ms) {
      EXPECT_EQ(t.operations(), SWAP);
      EXPECT_EQ(t.app.runtime->sleepers(), 0u);
      continue;
    }
    EXPECT_TRUE(t.operations().empty());
    EXPECT_EQ(t.app.runtime->sleepers(), 1u);
    t.app.advance(c.still_to_wait - 1ns);
    EXPECT_TRUE(t.operations().empty());
    t.app.advance(1ns);
    EXPECT_EQ(t.operations(), SWAP);
    EXPECT_EQ(t.app.runtime->sleepers(), 0u);
    EXPECT_FALSE(t.app.backend->window("splash")->visible);
    EXPECT_TRUE(t.app.backend->window("main")->visible);
    EXPECT_TRUE(t.app.backend->window("main")->focused);
  }
}

TEST(PageLoad, WithoutSplashShownAtTheSwapIsImmediate) {
  // With no recorded splash start there is nothing to wait for, so the swap happens at once.
  Windows t({}, /*splash_shown_at=*/false);
  t.load(PageLoadKind::Finished, PAGE);
  EXPECT_EQ(t.operations(), SWAP);
}

// After the first swap, finished loads only update the stored session.
TEST(PageLoad, LaterFinishedLoadsAreRememberedButSwapNothing) {
  Windows t;
  t.app.advance(600ms);
  t.load(PageLoadKind::Finished, PAGE);
  t.app.backend->clear_operations();

  t.load(PageLoadKind::Finished, OTHER_PAGE);
  EXPECT_TRUE(t.operations().empty());
  EXPECT_EQ(t.session(), OTHER_PAGE);
  EXPECT_EQ(t.app.runtime->sleepers(), 0u);
}

// The second load during the wait adds no sleeper, so exactly one swap follows.
TEST(PageLoad, DelayedSwapIsStartedOnceEvenWhenAnotherLoadFinishesMeanwhile) {
  Windows t;
  t.load(PageLoadKind::Finished, PAGE);
  t.load(PageLoadKind::Finished, OTHER_PAGE);
  EXPECT_EQ(t.app.runtime->sleepers(), 1u);
  t.app.advance(600ms);
  EXPECT_EQ(t.operations(), SWAP);
}

// A load finishing while offline is treated as the browser's own error page, so it sets no flag,
// stores no session and keeps the splash up. The next online finished load does all three.
TEST(PageLoad, FinishedLoadWhileOfflineLeavesTheSplashUpAndTheSessionAlone) {
  Windows t;
  t.app.advance(600ms);
  t.set_online(false);
  t.load(PageLoadKind::Finished, PAGE);
  EXPECT_TRUE(t.operations().empty());
  EXPECT_FALSE(t.page_loaded->load());
  EXPECT_EQ(t.session(), std::nullopt);

  t.set_online(true);
  t.load(PageLoadKind::Finished, OTHER_PAGE);
  EXPECT_EQ(t.operations(), SWAP);
  EXPECT_TRUE(t.page_loaded->load());
  EXPECT_EQ(t.session(), OTHER_PAGE);
}

TEST(PageLoad, WithoutNetworkStateEveryFinishedLoadCountsAsOnline) {
  // Without a network state object, every finished load counts as online.
  Windows t({.network_state = false});
  t.app.advance(600ms);
  t.load(PageLoadKind::Finished, PAGE);
  EXPECT_EQ(t.operations(), SWAP);
}

TEST(PageLoad, AStartedLoadChangesNothing) {
  Windows t;
  t.app.advance(600ms);
  t.load(PageLoadKind::Started, PAGE);
  EXPECT_TRUE(t.operations().empty());
  EXPECT_FALSE(t.page_loaded->load());
  EXPECT_EQ(t.session(), std::nullopt);
}

// The sign-in page is not stored as the session, but it still ends the splash phase.
TEST(PageLoad, APageNotWorthReopeningStillEndsTheSplashPhase) {
  Windows t;
  t.app.advance(600ms);
  t.load(PageLoadKind::Finished, BASE + "/en/sign-in");
  EXPECT_EQ(t.operations(), SWAP);
  EXPECT_EQ(t.session(), std::nullopt);
}

// Runs in a child because it redirects standard error with dup2 and sets the global handle. _Exit
// leaves the child without running destructors if the redirect fails.
TEST(PageLoad, EveryEventIsLoggedToStandardErrorAndTheLogFile) {
  test::TempHome home;
  const fs::path stderr_copy = home.root() / "stderr.txt";
  test::in_child([&] {
    const int fd = ::open(stderr_copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) std::_Exit(1);
    ::close(fd);
    Windows t;
    shell::GLOBAL_APP_HANDLE.set(t.app.handle());
    t.app.advance(600ms);
    t.load(PageLoadKind::Started, PAGE);
    t.set_online(false);
    t.load(PageLoadKind::Finished, PAGE);
    t.set_online(true);
    t.load(PageLoadKind::Finished, PAGE + "?tab=lines#top");
    t.load(PageLoadKind::Finished, OTHER_PAGE);
    // The log file goes where this child's home says; copy it out.
    test::write_lines(home.root() / "log.txt", t.home.log_lines());
  });
  // The query and fragment appear in the log unchanged. "swapping splash" is logged for every
  // online finished load, including the one after the swap has already happened.
  const std::vector<std::string> expected = {
      "[qv-desktop] Page load event: Started, url: " + PAGE,
      "[qv-desktop] Page load event: Finished, url: " + PAGE,
      "[qv-desktop] Page load finished while offline — likely the browser's own error page, not swapping",
      "[qv-desktop] Page load event: Finished, url: " + PAGE + "?tab=lines#top",
      "[qv-desktop] Page load finished, swapping splash",
      "[qv-desktop] Page load event: Finished, url: " + OTHER_PAGE,
      "[qv-desktop] Page load finished, swapping splash",
  };
  EXPECT_EQ(test::read_lines(home.root() / "log.txt"), expected);
  EXPECT_EQ(test::read_lines(stderr_copy), expected);
}

// ---------------------------------------------------------------- swap

TEST(SwapSplash, ClosesTheSplashThenShowsAndFocusesMainWhateverIsMissingOrFails) {
  // Missing windows are skipped, and a failing close or show does not stop the later steps, so the
  // operations are recorded in full order.
  const struct {
    const char* name;
    std::vector<const char*> destroyed;
    const char* failing;
    std::vector<std::string> operations;
  } cases[] = {
      {"both windows", {}, nullptr, SWAP},
      {"the splash is gone", {"splash"}, nullptr, {"main.show", "main.focus"}},
      {"the main window is gone", {"main"}, nullptr, {"splash.close"}},
      {"both are gone", {"splash", "main"}, nullptr, {}},
      {"closing fails", {}, "close", SWAP},
      {"showing fails", {}, "show", SWAP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Windows t;
    // Destroys the listed windows, then settles and clears the log so the destruction's own
    // operations are not counted.
    for (const char* label : c.destroyed) ASSERT_TRUE(t.app.handle().find_window(label)->destroy());
    t.app.settle();
    t.app.backend->clear_operations();
    // Makes that backend operation fail; the expected lists show it is still recorded.
    if (c.failing) t.app.backend->fail(c.failing);
    shell::swap_splash(t.app.handle());
    t.app.settle();
    EXPECT_EQ(t.operations(), c.operations);
  }
}

}  // namespace
