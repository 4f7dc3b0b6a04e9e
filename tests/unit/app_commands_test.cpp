// The reload, clear-cache, shortcuts, pending-deep-link and exit commands,
// called as pages call them (through the platform and the dispatcher) on the
// in-memory backend with the manual clock. Tests that read the log file run
// in a child, which fills the process-wide handle of the log.
#include "commands/clear_cache.hpp"
#include "commands/dispatch.hpp"
#include "commands/reload_main.hpp"
#include "deep_link/deep_link.hpp"
#include "lib/log_file.hpp"
#include "support/off_main.hpp"
#include "support/page_call.hpp"
#include "support/shell_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::json;
using test::read_lines;
using test::write_lines;

namespace {

using Answer = test::PageAnswer;

// Adapts shell::dispatch_command to the invoke-handler signature the builder takes.
bool dispatcher(const platform::AppHandle& app, platform::CommandCall& call) {
  return shell::dispatch_command(app, call);
}

// Calls from pages go through the dispatcher, so each command passes the access gate and argument
// handling the way real pages do.
test::MemoryApp command_app() {
  return test::make_shell_app({.configure = [](platform::Builder& b) { b.invoke_handler(dispatcher); }});
}

// ASSERT_TRUE inside a void helper only returns from the helper; the test goes on and fails later
// if the window is missing.
void open(test::MemoryApp& app, const std::string& label, const std::string& page = "index.html") {
  ASSERT_TRUE(platform::WindowBuilder(app.handle(), label, platform::WebviewUrl::app(page)).build().ok());
}

// One call from the local page of `window`, answered once everything ready has run.
std::shared_ptr<Answer> call(test::MemoryApp& app, const std::string& command, const std::string& window = "main") {
  // settle runs everything that is ready, so for commands that answer without waiting the answer
  // is already filled in when it is returned.
  auto answer = test::send_page_call(app, window, json{{"cmd", command}});
  app.settle();
  return answer;
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

// home_ is built for each test, so the XDG folders and the log file are private to that test, and
// a forked child inherits them.
class AppCommands : public ::testing::Test {
 protected:
  // Runs `body` in a child that has filled the log's handle; its outcome lines are read back.
  void in_child(const std::function<std::vector<std::string>(test::MemoryApp&)>& body) {
    // Only the child sets the process-wide handle, so the test process keeps it unset. The child
    // writes its findings to outcome.txt, which outcome() reads back after the child has exited.
    test::in_child([&] {
      auto app = command_app();
      (void)shell::GLOBAL_APP_HANDLE.set(app.handle());
      write_lines(home_.root() / "outcome.txt", body(app));
    });
  }
  std::vector<std::string> outcome() const { return read_lines(home_.root() / "outcome.txt"); }

  test::TempHome home_;
};

// ---------------------------------------------------------------- qv_reload_main

TEST_F(AppCommands, ReloadAnswersAtOnceAndTheHatchRevealsMainOnlyWhenTheSplashOutlivesSixSeconds) {
  // Opening splash before main and clearing the operations leaves only what the command itself
  // does in the record.
  in_child([](test::MemoryApp& app) {
    std::vector<std::string> out;
    open(app, "splash");
    open(app, "main");
    app.backend->clear_operations();
    out.push_back("answer " + call(app, "qv_reload_main", "splash")->str());
    out.push_back("scripts " + json(app.backend->window("main")->scripts).dump());
    // One nanosecond before the delay only the reload's eval has been recorded. At the delay the
    // hatch shows and focuses main, then closes splash.
    app.advance(shell::RETRY_ESCAPE_HATCH_DELAY - 1ns);
    out.push_back("before " + json(app.backend->operations()).dump());
    app.advance(1ns);
    for (const auto& op : app.backend->operations()) out.push_back(op);
    out.push_back("splash left " + yes_no(app.handle().find_window("splash").has_value()));
    out.push_back("hatches asleep " + std::to_string(app.runtime->sleepers()));
    return out;
  });
  EXPECT_EQ(outcome(), (std::vector<std::string>{
                           "answer ok null",
                           R"x(scripts ["window.location.reload()"])x",
                           "before [\"main.eval\"]",
                           "main.eval",
                           "main.show",
                           "main.focus",
                           "splash.close",
                           "splash left no",
                           "hatches asleep 0",
                       }));
  // Read in the parent after the child has ended: one log line, which is the hatch's.
  EXPECT_EQ(home_.log_lines(), std::vector<std::string>{std::string(shell::RETRY_ESCAPE_HATCH_LINE)});
}

// Each case changes the windows while the hatch sleeps. A line is logged only when the hatch finds
// the splash still open, so a splash that was already closed gives none.
TEST_F(AppCommands, TheHatchActsOnWhatIsThereWhenItWakes) {
  const struct {
    const char* name;
    std::function<void(test::MemoryApp&)> during_sleep;
    std::vector<std::string> operations;
    bool logged;
  } cases[] = {
      {"splash swapped meanwhile", [](test::MemoryApp& app) { (void)app.handle().find_window("splash")->close(); },
       {"splash.close"}, false},
      {"main gone meanwhile", [](test::MemoryApp& app) { (void)app.handle().find_window("main")->destroy(); },
       {"main.destroy", "splash.close"}, true},
      {"showing fails", [](test::MemoryApp& app) { app.backend->fail("show"); },
       {"main.show", "main.focus", "splash.close"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log file sits under config (roaming_dir), so removing that folder gives each case an
    // empty log.
    std::filesystem::remove_all(home_.root() / "config");
    in_child([&](test::MemoryApp& app) {
      open(app, "splash");
      open(app, "main");
      (void)call(app, "qv_reload_main");
      // Operations are cleared after the reload call, so the expected lists hold only what happens
      // during the sleep and on waking.
      app.backend->clear_operations();
      c.during_sleep(app);
      app.advance(shell::RETRY_ESCAPE_HATCH_DELAY);
      return app.backend->operations();
    });
    EXPECT_EQ(outcome(), c.operations);
    EXPECT_EQ(home_.log_lines().size(), c.logged ? 1u : 0u);
  }
}

// The first hatch starts at 0s and the second at 2s, so two sleep at once. At 6s the first closes
// splash; at 8s the second finds none and logs nothing.
TEST_F(AppCommands, EachReloadStartsItsOwnHatch) {
  in_child([](test::MemoryApp& app) {
    open(app, "splash");
    open(app, "main");
    (void)call(app, "qv_reload_main", "splash");
    app.advance(2s);
    (void)call(app, "qv_reload_main", "splash");
    std::vector<std::string> out = {"asleep " + std::to_string(app.runtime->sleepers())};
    app.advance(4s);
    out.push_back("splash after first " + yes_no(app.handle().find_window("splash").has_value()));
    app.advance(2s);
    out.push_back("asleep " + std::to_string(app.runtime->sleepers()));
    return out;
  });
  EXPECT_EQ(outcome(), (std::vector<std::string>{"asleep 2", "splash after first no", "asleep 0"}));
  // The second hatch found no splash: one line only.
  EXPECT_EQ(home_.log_lines().size(), 1u);
}

// A reload that fails, because main is missing or the eval is refused, answers with the error and
// leaves no sleeper behind.
TEST_F(AppCommands, AReloadThatCannotBeAskedStartsNoHatch) {
  const struct {
    const char* name;
    bool with_main;
    const char* failing;
    std::string answer;
  } cases[] = {
      {"no main window", false, "", "error main window not available"},
      {"script refused", true, "eval", "error simulated failure: eval"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = command_app();
    open(app, "splash");
    if (c.with_main) open(app, "main");
    // An empty string means no failure is injected.
    if (*c.failing) app.backend->fail(c.failing);
    EXPECT_EQ(call(app, "qv_reload_main", "splash")->str(), c.answer);
    EXPECT_EQ(app.runtime->sleepers(), 0u);
  }
}

// ---------------------------------------------------------------- qv_clear_cache

TEST_F(AppCommands, ClearCacheClearsThenReloadsAndStopsWhenTheClearIsRefused) {
  // The clear is counted even when the reload's eval is refused, and that refusal still answers
  // ok. Without main nothing is cleared, and splash never gets a script.
  const struct {
    const char* name;
    bool with_main;
    const char* failing;
    std::string answer;
    std::size_t clears;
    std::vector<std::string> scripts;
  } cases[] = {
      {"clears and reloads", true, "", "ok null", 1, {"window.location.reload()"}},
      {"a refused reload is ignored", true, "eval", "ok null", 1, {}},
      {"no main window", false, "", "error main window not available", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = command_app();
    open(app, "splash");
    if (c.with_main) open(app, "main");
    if (*c.failing) app.backend->fail(c.failing);
    EXPECT_EQ(call(app, "qv_clear_cache", "splash")->str(), c.answer);
    EXPECT_EQ(app.backend->clear_data_calls(), c.clears);
    if (c.with_main) {
      EXPECT_EQ(app.backend->window("main")->scripts, c.scripts);
    }
    EXPECT_TRUE(app.backend->window("splash")->scripts.empty());
  }
}

// hold_clearings keeps the backend's clearing open until end_held_clearings. The reload script
// must only appear after that, even though the command has already answered ok.
TEST_F(AppCommands, ClearCacheReloadsOnlyOnceTheClearingHasEnded) {
  // The engine clears in processes of its own and ends a while after the
  // request: a page reloaded before then could still find its data.
  auto app = command_app();
  open(app, "splash");
  open(app, "main");
  app.backend->hold_clearings();
  EXPECT_EQ(call(app, "qv_clear_cache", "splash")->str(), "ok null");
  app.settle();
  EXPECT_EQ(app.backend->clear_data_calls(), 1u);
  EXPECT_TRUE(app.backend->window("main")->scripts.empty()) << "reloaded before the clearing ended";
  app.backend->end_held_clearings();
  app.settle();
  EXPECT_EQ(app.backend->window("main")->scripts, std::vector<std::string>{"window.location.reload()"});
}

TEST_F(AppCommands, ClearCacheFromAWorkerOnlyHandsItsRequestsOver) {
  // The command answers once the clear and the reload are handed to the main
  // thread; a clearing that then fails changes neither the answer nor the
  // reload. A request that cannot be handed over is answered.
  using test::HandOver;
  // Done and FailsLater both clear once and reload. Refused hands nothing over, so there is no
  // clear and no reload, and the answer comes from hand_over_answer.
  const std::vector<std::string> reload{"window.location.reload()"};
  const struct {
    HandOver how;
    std::size_t clears;
    std::vector<std::string> scripts;
  } cases[] = {{HandOver::Done, 1, reload}, {HandOver::FailsLater, 1, reload}, {HandOver::Refused, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(test::describe(c.how));
    auto app = command_app();
    open(app, "main");
    EXPECT_EQ(test::answer_from_a_worker(app, c.how, "clear_browsing_data",
                                         [&] { return shell::qv_clear_cache(app.handle(), platform::CommandCall{}); }),
              test::hand_over_answer(c.how));
    app.settle();
    EXPECT_EQ(app.backend->clear_data_calls(), c.clears);
    EXPECT_EQ(app.backend->window("main")->scripts, c.scripts);
  }
}

// ---------------------------------------------------------------- qv_open_shortcuts

TEST_F(AppCommands, ShortcutsOpensOneWindowAndBringsItForwardAfterwards) {
  // The first call builds the window at a fixed size, not resizable and visible, and records
  // create, center and show in that order.
  auto app = command_app();
  open(app, "main");
  app.backend->clear_operations();

  EXPECT_EQ(call(app, "qv_open_shortcuts")->str(), "ok null");
  const auto first = app.backend->window("shortcuts");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->spec.url, "kelvara-app://localhost/shortcuts.html");
  EXPECT_EQ(first->spec.title, "Keyboard Shortcuts");
  EXPECT_EQ(first->spec.inner_size.width, 520);
  EXPECT_EQ(first->spec.inner_size.height, 620);
  EXPECT_FALSE(first->spec.resizable);
  EXPECT_TRUE(first->visible);
  EXPECT_EQ(app.backend->operations(),
            (std::vector<std::string>{"shortcuts.create", "shortcuts.center", "shortcuts.show"}));

  // Minimised behind others: shown and focused, not un-minimised, not built again.
  first->minimized = true;
  first->focused = false;
  app.backend->clear_operations();
  EXPECT_EQ(call(app, "qv_open_shortcuts")->str(), "ok null");
  EXPECT_EQ(app.backend->operations(), (std::vector<std::string>{"shortcuts.show", "shortcuts.focus"}));
  EXPECT_TRUE(first->focused);
  EXPECT_TRUE(first->minimized);

  // Its close button closes it; the next call builds a new one.
  ASSERT_TRUE(app.handle().find_window("shortcuts")->close().ok());
  app.settle();
  EXPECT_TRUE(first->destroyed);
  EXPECT_EQ(call(app, "qv_open_shortcuts")->str(), "ok null");
  const auto second = app.backend->window("shortcuts");
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->destroyed);

  // Errors of show and focus on an open window are ignored.
  app.backend->fail("show");
  app.backend->fail("focus");
  EXPECT_EQ(call(app, "qv_open_shortcuts")->str(), "ok null");
}

// When building fails, the error text goes back to the page and no shortcuts window is left
// registered.
TEST_F(AppCommands, AShortcutsWindowThatCannotBeBuiltAnswersTheBuildError) {
  auto app = command_app();
  open(app, "main");
  app.backend->fail("create:shortcuts");
  EXPECT_EQ(call(app, "qv_open_shortcuts")->str(), "error simulated failure: create shortcuts");
  EXPECT_FALSE(app.handle().find_window("shortcuts").has_value());
}

// ---------------------------------------------------------------- qv_take_pending_deep_link

TEST_F(AppCommands, APendingRouteIsHandedOutOnceWithOneLogLine) {
  // The route is handed out once and the state is emptied by taking it, so the second call gets
  // null. The quotes come back escaped as JSON in the answer but raw in the log line.
  in_child([](test::MemoryApp& app) {
    open(app, "main");
    std::vector<std::string> out = {"empty " + call(app, "qv_take_pending_deep_link")->str()};
    app.handle().find_state<shell::PendingDeepLink>()->replace("/en/invoices/9?tab=\"lines\"");
    out.push_back("first " + call(app, "qv_take_pending_deep_link")->str());
    out.push_back("second " + call(app, "qv_take_pending_deep_link")->str());
    return out;
  });
  EXPECT_EQ(outcome(), (std::vector<std::string>{"empty ok null", R"(first ok "/en/invoices/9?tab=\"lines\"")",
                                                 "second ok null"}));
  EXPECT_EQ(home_.log_lines(),
            std::vector<std::string>{"[qv-desktop] Cold-start deep link consumed: /en/invoices/9?tab=\"lines\""});
}

// Without a registered PendingDeepLink state, the command answers null rather than an error.
TEST_F(AppCommands, WithoutThePendingStateTheRouteIsNull) {
  auto app = test::make_shell_app(
      {.pending_deep_link = false, .configure = [](platform::Builder& b) { b.invoke_handler(dispatcher); }});
  open(app, "main");
  EXPECT_EQ(call(app, "qv_take_pending_deep_link")->str(), "ok null");
}

// ---------------------------------------------------------------- qv_request_exit

TEST_F(AppCommands, ExitDestroysMainWithoutACloseRequestThenAsksForCodeZero) {
  // Destroying main skips the close request, so no CloseRequest event reaches its handler. The app
  // asks to quit with code 0 whether or not there was a main window.
  for (const bool with_main : {true, false}) {
    SCOPED_TRACE(with_main ? "with main" : "without main");
    auto app = command_app();
    open(app, "splash");
    bool close_requested = false;
    if (with_main) {
      open(app, "main");
      app.handle().find_window("main")->on_event([&](const platform::WindowEvent& e) {
        if (std::holds_alternative<platform::CloseRequest>(e)) close_requested = true;
      });
    }
    app.backend->clear_operations();
    EXPECT_EQ(call(app, "qv_request_exit", "splash")->str(), "ok null");
    EXPECT_EQ(app.backend->operations(), with_main ? std::vector<std::string>{"main.destroy"} : std::vector<std::string>{});
    EXPECT_FALSE(close_requested);
    EXPECT_FALSE(app.handle().find_window("main").has_value());
    EXPECT_TRUE(app.backend->quit_requested());
    EXPECT_EQ(app.app->run_return(), 0);
  }
}

}  // namespace
