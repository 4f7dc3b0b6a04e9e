// The splash-progress task on the manual run time: its stages at their
// deadlines from the task's start, the repeats, its end, and a task held up
// past several deadlines.
#include "splash_progress/splash_progress.hpp"
#include "support/shell_windows.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using platform::json;

namespace {

struct Sent {
  platform::Duration at;  // since the task started
  std::string stage;
  std::string message;
  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count() << " ms " << s.stage << " "
               << s.message;
  }
};

const Sent CONNECTING{400ms, "connecting", "Connecting…"};
const Sent LOADING{3s, "loading", "Still loading…"};
const Sent SLOW{6s, "slow", "Slow response — hang tight."};
const Sent WAITING{10s, "waiting_offline", "Waiting for connection…"};

Sent waiting_at(platform::Duration at) { return {at, WAITING.stage, WAITING.message}; }

// The task started on both windows, every progress event heard in-process.
struct Progress : test::ShellWindows {
  Progress() {
    app.handle().listen_event("qv://splash-progress", [this](const platform::Event& event) {
      sent.push_back({app.runtime->now() - start, event.payload.value("stage", ""),
                      event.payload.value("message", "")});
      if (on_sent) on_sent(sent.back());
    });
    start = app.runtime->now();
    shell::spawn_splash_progress(app.handle(), page_loaded);
    app.settle();
  }
  // A task still asleep holds the application, whose run time holds the
  // task: let it see a loaded page and end, so nothing is left behind.
  ~Progress() {
    on_sent = nullptr;
    page_loaded->store(true);
    app.advance(21s);
  }
  // Moves the clock to `at` since the start.
  void advance_to(platform::Duration at) { app.advance(at - (app.runtime->now() - start)); }
  bool task_ended() const { return app.runtime->sleepers() == 0; }

  platform::Instant start;
  std::vector<Sent> sent;
  std::function<void(const Sent&)> on_sent;
};

TEST(SplashProgress, NeverLoadingPageGetsEachStageAtItsTimeThenTheLastEveryTwentySeconds) {
  Progress t;
  t.advance_to(400ms - 1ns);
  EXPECT_TRUE(t.sent.empty());
  t.advance_to(75s);
  EXPECT_EQ(t.sent, (std::vector<Sent>{CONNECTING, LOADING, SLOW, WAITING, waiting_at(30s), waiting_at(50s),
                                       waiting_at(70s)}));
  EXPECT_FALSE(t.task_ended());
}

TEST(SplashProgress, EndsAtTheFirstCheckAfterThePageLoadedOrTheSplashWentAway) {
  const struct {
    const char* name;
    platform::Duration when;
    bool close_splash;  // else the page loads
    std::vector<Sent> sent;
    platform::Duration ended_by;
  } cases[] = {
      {"page loaded within 0.4 s", 399ms, false, {}, 400ms},
      {"page loaded between two stages", 4s, false, {CONNECTING, LOADING}, 6s},
      {"page loaded while repeating", 31s, false, {CONNECTING, LOADING, SLOW, WAITING, waiting_at(30s)}, 50s},
      {"splash closed within 0.4 s", 1ms, true, {}, 400ms},
      {"splash closed after the last stage", 12s, true, {CONNECTING, LOADING, SLOW, WAITING}, 30s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Progress t;
    t.advance_to(c.when);
    if (c.close_splash) {
      ASSERT_TRUE(t.app.handle().find_window("splash")->close());
    } else {
      t.page_loaded->store(true);
    }
    t.advance_to(c.ended_by - 1ns);
    EXPECT_FALSE(t.task_ended());
    t.advance_to(c.ended_by);
    EXPECT_TRUE(t.task_ended());
    t.advance_to(120s);
    EXPECT_EQ(t.sent, c.sent);
  }
}

TEST(SplashProgress, HeldUpTaskSendsTheRowsThatAreDueOneAfterAnotherEachAfterItsOwnCheck) {
  {
    SCOPED_TRACE("held up until 7 s");
    Progress t;
    t.app.runtime->stall(7s);
    t.app.advance(0s);
    EXPECT_EQ(t.sent, (std::vector<Sent>{{7s, "connecting", CONNECTING.message},
                                         {7s, "loading", LOADING.message},
                                         {7s, "slow", SLOW.message}}));
    // The later rows keep their own deadlines from the start.
    t.advance_to(10s);
    ASSERT_EQ(t.sent.size(), 4u);
    EXPECT_EQ(t.sent.back(), WAITING);
  }
  {
    SCOPED_TRACE("the page loads while the held-up rows go out");
    Progress t;
    t.on_sent = [&](const Sent& sent) {
      if (sent.stage == "loading") t.page_loaded->store(true);
    };
    t.app.runtime->stall(7s);
    t.app.advance(0s);
    EXPECT_EQ(t.sent.size(), 2u);
    EXPECT_TRUE(t.task_ended());
  }
}

TEST(SplashProgress, StillNeededWhileThePageHasNotLoadedAndTheSplashExists) {
  const struct {
    const char* name;
    bool loaded;
    bool splash;
    bool needed;
  } cases[] = {
      {"neither", false, true, true},
      {"page loaded", true, true, false},
      {"splash gone", false, false, false},
      {"both", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ShellWindows t;
    t.page_loaded->store(c.loaded);
    if (!c.splash) {
      ASSERT_TRUE(t.app.handle().find_window("splash")->destroy());
    }
    t.app.settle();
    EXPECT_EQ(shell::splash_still_needed(t.app.handle(), t.page_loaded), c.needed);
  }
}

TEST(SplashProgress, ReachesTheSplashPageAsAStageAndMessageObject) {
  test::ShellWindows t;
  // The page subscribes as the splash script does.
  const std::string page = t.app.backend->window("splash")->url;
  json listener_id;
  t.app.backend->host().on_ipc(
      "splash", {page, R"({"cmd":"event:listen","args":{"event":"qv://splash-progress"}})",
                 [&](bool ok, const std::string& text) {
                   ASSERT_TRUE(ok) << text;
                   listener_id = json::parse(text);
                 }});
  t.app.settle();
  ASSERT_TRUE(listener_id.is_number());
  ASSERT_TRUE(shell::emit_splash_progress(t.app.handle(), {"slow", "Slow response — hang tight."}));
  t.app.settle();
  const auto& events = t.app.backend->window("splash")->events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"event":"qv://splash-progress","ids":[)" + listener_id.dump() +
                           R"(],"payload":{"stage":"slow","message":"Slow response — hang tight."}})");
}

}  // namespace
