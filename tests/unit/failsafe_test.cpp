// The stuck-window failsafe and the online reload on the manual run time.
// The failsafe's traces are log lines, so each run happens in a child that
// fills the log's application handle and leaves a timeline in a file.
#include "lib/log_file.hpp"
#include "support/shell_windows.hpp"
#include "windows/failsafe.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::json;

namespace {

// The start URL contains an apostrophe, so the expected NAVIGATION script shows it escaped; that
// script is the only one the failsafe should run in main.
const std::string START_URL = "https://app.kelvara.test/en/it's-sign-in";
const std::string NAVIGATION = "window.location.replace('https://app.kelvara.test/en/it\\'s-sign-in')";
// These are the exact log lines the failsafe writes. The timelines compare them whole, so any
// change in wording must be matched here.
const std::string TIER1 = "[qv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to default URL";
const std::string TIER1_SKIPPED =
    "[qv-desktop] Stuck-window failsafe tier 1 skipped — known offline; leaving splash's \"Waiting for connection…\" up";
const std::string TIER2 = "[qv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing error on splash";
const std::string TIER2_SKIPPED =
    "[qv-desktop] Stuck-window failsafe tier 2 skipped — still offline; leaving splash's own waiting message in place";
// This is how a splash-progress event from the second tier appears once the Timeline constructor
// formats it: its stage and message after the "event " prefix.
const std::string ERROR_EVENT =
    "event error: Can’t reach the app. Check your connection, or click Retry to reset and reload.";

// Only single quotes are escaped, each as a backslash followed by the quote. An existing backslash
// and a double quote pass through unchanged.
TEST(NavigationScript, EscapesSingleQuotesOnly) {
  EXPECT_EQ(shell::navigation_script("https://a.test/en/sign-in"), "window.location.replace('https://a.test/en/sign-in')");
  EXPECT_EQ(shell::navigation_script("https://a.test/x'y\\z\"''"),
            "window.location.replace('https://a.test/x\\'y\\z\"\\'\\'')");
}

// A timeline of what the failsafe did: at each mark, the progress events,
// window operations and log lines since the previous mark, in that order,
// and whether the last-session file went or came back.
struct Timeline : test::ShellWindows {
  // From construction on, each splash-progress event is queued as "event <stage>: <message>", with
  // an empty string for a missing field, until the next mark takes it.
  Timeline() {
    app.handle().listen_event("qv://splash-progress", [this](const platform::Event& event) {
      pending.push_back("event " + event.payload.value("stage", "") + ": " + event.payload.value("message", ""));
    });
  }

  // Adds to `lines`, each prefixed by the label, everything since the previous mark, in a fixed
  // order: queued events, then window operations, then new log lines, then a session change.
  // Clearing the operations and remembering the log length means the next mark sees only newer
  // items. A session entry is added only when the file's presence differs from the previous mark.
  void mark(const std::string& label) {
    std::vector<std::string> now = pending;
    pending.clear();
    for (const auto& op : operations()) now.push_back(op);
    app.backend->clear_operations();
    const auto log = home.log_lines();
    for (std::size_t i = logged; i < log.size(); ++i) now.push_back(log[i]);
    logged = log.size();
    const bool kept = session().has_value();
    if (kept != session_kept) now.push_back(kept ? "session back" : "session gone");
    session_kept = kept;
    for (const auto& item : now) lines.push_back(label + " " + item);
  }

  std::vector<std::string> pending;
  std::vector<std::string> lines;
  std::size_t logged = 0;
  // Starts true because each case writes the last-session file before the failsafe starts.
  bool session_kept = true;
};

TEST(StuckWindowFailsafe, ActsAtTwentyAndFortySecondsUnlessLoadedAndSkipsEachTierWhileOffline) {
  struct Case {
    const char* name;
    bool online_at_20;
    bool online_at_40;
    std::optional<platform::Duration> loaded_at;
    std::vector<std::string> timeline;
  };
  // Tier one in an online run, all at the 20 s mark: main is shown, focused and given the
  // navigation script, the log line is written, and the session file disappears.
  const std::vector<std::string> tier_one = {"20s main.show", "20s main.focus", "20s main.eval", "20s " + TIER1,
                                             "20s session gone"};
  // Joins two timelines. `first` is taken by value, so the shared tier_one list is not changed.
  const auto then = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  // The two "loaded" cases show that a page load that has happened by a tier's time stops that
  // tier entirely, with no log line. Loading at 19 s leaves the whole timeline empty; loading at
  // 30 s keeps only tier one.
  const Case cases[] = {
      {"online, never loading", true, true, std::nullopt,
       then(tier_one, {"40s " + ERROR_EVENT, "40s " + TIER2})},
      {"offline throughout", false, false, std::nullopt, {"20s " + TIER1_SKIPPED, "40s " + TIER2_SKIPPED}},
      {"offline, then online", false, true, std::nullopt,
       {"20s " + TIER1_SKIPPED, "40s " + ERROR_EVENT, "40s " + TIER2}},
      {"online, then offline", true, false, std::nullopt,
       then(tier_one, {"40s " + TIER2_SKIPPED})},
      {"loaded within 20 s", true, true, 19s, {}},
      {"loaded between the tiers", true, true, 30s,
       tier_one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const auto out = home.root() / "timeline.txt";
    const auto scripts_out = home.root() / "scripts.txt";
    // Each run happens in a child process because the failsafe logs through the process-wide app
    // handle set below. Results come back to the parent only through the two files.
    test::in_child([&] {
      Timeline t;
      shell::GLOBAL_APP_HANDLE.set(t.app.handle());
      // This gives tier one a session file to delete, which the "session gone" entry then shows.
      test::write_text(*shell::last_session_path(t.app.handle()), "https://app.kelvara.test/en/invoices/7");
      shell::spawn_stuck_window_failsafe(t.app.handle(), START_URL, t.page_loaded);
      t.app.settle();
      t.set_online(c.online_at_20);
      platform::Duration clock = 0s;
      // Moves the virtual clock to `at`. If the case's load time falls in (clock, at], it stops
      // there first to set page_loaded. For example, with loaded_at 30 s and a move from 20 s to
      // 40 s − 1 ns, it advances 10 s, sets the flag, then advances the remaining 10 s − 1 ns.
      const auto advance_to = [&](platform::Duration at) {
        if (c.loaded_at && *c.loaded_at > clock && *c.loaded_at <= at) {
          t.app.advance(*c.loaded_at - clock);
          t.page_loaded->store(true);
          clock = *c.loaded_at;
        }
        t.app.advance(at - clock);
        clock = at;
      };
      // The marks 1 ns before each tier check that nothing fires early; the marks at exactly 20 s
      // and 40 s show what fires then.
      advance_to(20s - 1ns);
      t.mark("before");
      advance_to(20s);
      t.mark("20s");
      t.set_online(c.online_at_40);
      advance_to(40s - 1ns);
      t.mark("between");
      advance_to(40s);
      t.mark("40s");
      // Running on to 120 s checks that no third step comes. The sleeper count then shows whether
      // the failsafe task has finished or is still waiting.
      advance_to(120s);
      t.mark("after");
      t.lines.push_back(t.app.runtime->sleepers() == 0 ? "ended" : "still running");
      test::write_lines(out, t.lines);
      test::write_lines(scripts_out, t.app.backend->window("main")->scripts);
    });
    auto expected = c.timeline;
    expected.push_back("ended");
    EXPECT_EQ(test::read_lines(out), expected);
    // The navigation script is expected exactly when tier one acted online, which the "20s
    // main.eval" entry marks.
    const bool navigated = std::find(expected.begin(), expected.end(), "20s main.eval") != expected.end();
    EXPECT_EQ(test::read_lines(scripts_out), navigated ? std::vector<std::string>{NAVIGATION}
                                                       : std::vector<std::string>{});
  }
}

// With main destroyed and no session file written, both tiers still log and emit, but no window
// steps and no deletion appear. One 40 s advance puts both tiers under a single mark, where events
// come before log lines. That is why the error event is listed ahead of both tier lines.
TEST(StuckWindowFailsafe, WithoutMainWindowOrSessionPathOnlyTheWindowStepsOrTheDeletionAreSkipped) {
  test::TempHome home;
  const auto out = home.root() / "timeline.txt";
  test::in_child([&] {
    Timeline t;
    shell::GLOBAL_APP_HANDLE.set(t.app.handle());
    ASSERT_TRUE(t.app.handle().find_window("main")->destroy());
    t.app.settle();
    t.app.backend->clear_operations();
    // No session file exists in this run, so starting from false keeps mark from reporting a
    // change.
    t.session_kept = false;
    shell::spawn_stuck_window_failsafe(t.app.handle(), START_URL, t.page_loaded);
    t.app.advance(40s);
    t.mark("40s");
    test::write_lines(out, t.lines);
  });
  EXPECT_EQ(test::read_lines(out), (std::vector<std::string>{"40s " + ERROR_EVENT, "40s " + TIER1, "40s " + TIER2}));
}

// Each online event reloads main while page_loaded is false, and the offline event adds nothing.
// After the flag is set, one more online event leaves the script count at two.
TEST(OnlineReload, EveryOnlineEventBeforeTheFirstLoadReloadsTheMainPageAndNoneAfter) {
  test::ShellWindows t;
  shell::listen_network_online(t.app.handle(), t.page_loaded);
  const auto online = [&] {
    ASSERT_TRUE(t.app.handle().emit_event("qv://network-online", nullptr));
    t.app.settle();
  };
  online();
  online();
  ASSERT_TRUE(t.app.handle().emit_event("qv://network-offline", nullptr));
  t.app.settle();
  EXPECT_EQ(t.app.backend->window("main")->scripts,
            (std::vector<std::string>{"window.location.reload()", "window.location.reload()"}));

  t.page_loaded->store(true);
  online();
  EXPECT_EQ(t.app.backend->window("main")->scripts.size(), 2u);
}

// With main gone, an online event causes no backend operation at all.
TEST(OnlineReload, WithoutMainWindowNothingHappens) {
  test::ShellWindows t;
  shell::listen_network_online(t.app.handle(), t.page_loaded);
  ASSERT_TRUE(t.app.handle().find_window("main")->destroy());
  t.app.settle();
  t.app.backend->clear_operations();
  ASSERT_TRUE(t.app.handle().emit_event("qv://network-online", nullptr));
  t.app.settle();
  EXPECT_TRUE(t.app.backend->operations().empty());
}

}  // namespace
