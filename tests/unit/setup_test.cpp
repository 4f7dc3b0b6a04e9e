// The setup sequence on the in-memory backend: its order as the window
// operations and the log file show it, its errors, the choice of the initial
// URL and the zoom restore. Setup fills the process-wide handle of the log,
// so every test that runs setup or reads the log does so in a child process
// and checks what the child left in files.
#include "deep_link/deep_link.hpp"
#include "lib/log_file.hpp"
#include "lib/setup.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "support/shell_app.hpp"
#include "windows/session.hpp"
#include "windows/splash_window.hpp"
#include "zoom/zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using platform::json;
using test::read_lines;
using test::write_lines;

namespace {

// The configured web URL as a string; expected main-window URLs for routes and start-up links are
// built by appending to it.
const std::string BASE(config::KELVARA_WEB_URL);
// The URL setup lands on when no pending route, start-up link or usable session applies, as the
// InitialUrl cases below show.
const std::string DEFAULT_URL = shell::default_start_url(config::KELVARA_WEB_URL);
// The log is compared line for line, so these texts must match what setup writes exactly;
// INITIAL_LINE is a prefix that gets the resolved URL appended.
const std::string INITIAL_LINE = "[qv-desktop] Initial URL resolved: ";
const std::string STARTING_LINE = "[qv-desktop] Shell starting up";
const std::string SPLASH_LINE = "[qv-desktop] Splash window created";
const std::string MAIN_LINE = "[qv-desktop] Main window builder returned Ok — webview controller creation queued";
const std::string OFFSCREEN_LINE =
    "[qv-desktop] Restored window position is off-screen (monitor likely disconnected) — recentering";

// Renders flags in the outcome lines so that the expected vectors read as plain text.
std::string yes_no(bool value) { return value ? "yes" : "no"; }

// What a child saw of one run of setup.
std::vector<std::string> outcome_of(test::MemoryApp& app, const platform::Result<void>& result) {
  // Lets pending work run first, so that the operations and window states read below include what
  // setup queued.
  app.settle();
  // The result always comes first, so every expected outcome starts with "ok" or with the error
  // text.
  std::vector<std::string> out = {result.ok() ? "ok" : "error: " + result.message()};
  for (const auto& op : app.backend->operations()) out.push_back(op);
  // A window's lines appear only if the backend holds it: after a failed "create:splash" neither
  // the main nor the splash lines are present.
  if (auto main = app.backend->window("main")) {
    out.push_back("main url " + main->url);
    out.push_back("main visible " + yes_no(main->visible));
  }
  if (auto splash = app.backend->window("splash")) {
    out.push_back("splash visible " + yes_no(splash->visible) + ", focused " + yes_no(splash->focused));
  }
  // Shows whether setup recorded the SplashShownAt state, which it does only once the splash was
  // built.
  out.push_back("splash shown at " + yes_no(app.handle().find_state<shell::SplashShownAt>() != nullptr));
  return out;
}

// Each test's child writes its outcome and log under home_, and the parent reads those files back
// after the child has ended.
class Setup : public ::testing::Test {
 protected:
  // Kept under the temp home so that the file outlives the child that writes it.
  fs::path outcome_path() const { return home_.root() / "outcome.txt"; }
  std::vector<std::string> outcome() const { return read_lines(outcome_path()); }
  std::vector<std::string> log_lines() const { return home_.log_lines(); }

  // Runs setup in a child on an app made with the options, after `prepare`.
  void run_setup(const test::ShellAppOptions& options = {},
                 const std::function<void(test::MemoryApp&)>& prepare = {}) {
    // A child process, because setup fills the process-wide log handle; the parent sees only the
    // files the child leaves.
    test::in_child([&] {
      auto app = test::make_shell_app(options);
      if (prepare) prepare(app);
      // Calls setup directly on the handle rather than through the builder, so its result can be
      // recorded instead of ending the run.
      const auto result = shell::setup_shell(app.handle());
      write_lines(outcome_path(), outcome_of(app, result));
    });
  }

  // The temp home that holds both the log and the outcome file for this test.
  test::TempHome home_;
};

TEST_F(Setup, OrdinaryStartBuildsTheSplashThenTheHiddenMainWindowAndLogsEachStep) {
  // One monitor at the origin covering 1920x1080, so the main window lands on it and
  // OFFSCREEN_LINE is not logged.
  run_setup({}, [](test::MemoryApp& app) { app.backend->set_monitors({{"one", {0, 0}, {1920, 1080}, 1.0}}); });
  // The splash is shown twice, once when built visible and once explicitly, and the main window is
  // left hidden behind it with the default URL.
  EXPECT_EQ(outcome(), (std::vector<std::string>{
                           "ok",
                           "splash.create",
                           "splash.center",
                           "splash.show",  // built visible
                           "splash.show",
                           "splash.focus",
                           "main.create",
                           "main.center",
                           "main.set_zoom",
                           "main url " + DEFAULT_URL,
                           "main visible no",
                           "splash visible yes, focused yes",
                           "splash shown at yes",
                       }));
  // Setup logs the resolved initial URL before the start-up line, and MAIN_LINE only after the
  // main builder returned.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{INITIAL_LINE + DEFAULT_URL, STARTING_LINE, SPLASH_LINE, MAIN_LINE}));
}

TEST_F(Setup, MainWindowOffEveryMonitorIsRecenteredAfterItsBuild) {
  // The only monitor starts at x 5000, so the main window's place after its build is on no
  // monitor; setup centers it a second time and logs OFFSCREEN_LINE last.
  run_setup({}, [](test::MemoryApp& app) { app.backend->set_monitors({{"far", {5000, 0}, {1920, 1080}, 1.0}}); });
  const auto seen = outcome();
  // Guards the slice below: entries 6 to 9 follow "ok" and the five splash operations.
  ASSERT_GE(seen.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 6, seen.begin() + 10),
            (std::vector<std::string>{"main.create", "main.center", "main.center", "main.set_zoom"}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{INITIAL_LINE + DEFAULT_URL, STARTING_LINE, SPLASH_LINE, MAIN_LINE, OFFSCREEN_LINE}));
}

// A failed window build makes setup return the platform's message, stopping at the failing step;
// the cases give the operations and log lines seen up to that step.
TEST_F(Setup, AWindowThatCannotBeBuiltEndsSetupWithThePlatformsText) {
  const struct {
    const char* failing;
    std::vector<std::string> outcome;
    std::vector<std::string> log;
  } cases[] = {
      {"create:splash",
       {"error: simulated failure: create splash", "splash.create", "splash shown at no"},
       {INITIAL_LINE + DEFAULT_URL, STARTING_LINE}},
      {"create:main",
       {"error: simulated failure: create main", "splash.create", "splash.center", "splash.show", "splash.show",
        "splash.focus", "main.create", "splash visible yes, focused yes", "splash shown at yes"},
       {INITIAL_LINE + DEFAULT_URL, STARTING_LINE, SPLASH_LINE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // Clears the config folder the previous case left in the shared home, so that each case starts
    // from the same state as the first.
    fs::remove_all(home_.root() / "config");
    // Makes the named backend operation fail with "simulated failure: ..." text; with
    // "create:main" the splash is already built, shown and logged.
    run_setup({}, [&](test::MemoryApp& app) { app.backend->fail(c.failing); });
    EXPECT_EQ(outcome(), c.outcome);
    EXPECT_EQ(log_lines(), c.log);
  }
}

// Run through the builder's setup hook, a setup error does not come back to the caller but ends
// the process with this panic text.
TEST_F(Setup, ASetupErrorEndsTheRunWithTheSetupPanic) {
  EXPECT_DEATH(
      {
        test::no_core_file();
        auto app = test::make_shell_app({.configure = [](platform::Builder& b) { b.setup(shell::setup_shell); }});
        app.backend->fail("create:splash");
        // Asked before setup runs, so the loop ends after it either way.
        app.handle().exit(0);
        (void)app.app->run_return();
      },
      "Failed to setup app: simulated failure: create splash");
}

// The app registers only the shortcut and login plug-ins, so setup's request for the DeepLink
// state ends the process.
TEST_F(Setup, WithoutTheDeepLinkPlugInTheProcessStops) {
  EXPECT_DEATH(
      {
        test::no_core_file();
        auto app = test::make_memory_app(test::shell_context(), [](platform::Builder& b) {
          b.plugin(std::make_unique<platform::plugins::GlobalShortcutPlugin>());
          b.plugin(std::make_unique<platform::plugins::LaunchAtLoginPlugin>());
        });
        (void)shell::setup_shell(app.handle());
      },
      "state not managed for field `platform::plugins::DeepLink`");
}

// A pending route is joined to BASE for the main URL, writes no INITIAL_LINE, and is consumed by
// setup.
TEST_F(Setup, PendingRouteOpensTheMainWindowWithoutALogLineAndIsTakenOnce) {
  run_setup({}, [](test::MemoryApp& app) {
    app.handle().state<shell::PendingDeepLink>().replace("/en/invoices/7?tab=lines#top");
  });
  const auto seen = outcome();
  // Looks for the one line of interest rather than comparing the whole outcome.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "main url " + BASE + "/en/invoices/7?tab=lines#top"), seen.end());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{STARTING_LINE, SPLASH_LINE, MAIN_LINE}));
}

TEST_F(Setup, TheDeepLinkListenerTakesHandedOverLinksAndIgnoresMalformedPayloads) {
  test::in_child([&] {
    auto app = test::make_shell_app();
    const platform::AppHandle handle = app.handle();
    // Exits without writing the outcome, so a failed setup shows up as a mismatch in the parent.
    if (!shell::setup_shell(handle)) std::_Exit(1);
    std::vector<std::string> seen;
    // Registered after setup, so only routes forwarded from here on are recorded.
    handle.listen_event("qv://deep-link", [&](const platform::Event& e) { seen.push_back(e.payload.dump()); });

    (void)handle.emit_event("deep-link://new-url", json{{"url", "kelvara-einvoice://x"}});
    (void)handle.emit_event("deep-link://new-url", json{"kelvara-einvoice://x", 3});
    // Neither payload above, an object with a url field nor a two-element array, gave an event or
    // a pending route, so this reads "pending none".
    seen.push_back("pending " + shell::take_pending_deep_link(handle).value_or("none"));

    const std::vector<std::string> args = {"/usr/bin/kelvara-einvoice-desktop", "kelvara-einvoice://invoices/9"};
    // Both this call and the second-instance call below emit the route, which accounts for the two
    // identical events in the expected output.
    handle.state<platform::plugins::DeepLink>().forward_deep_link_args(handle, args);
    shell::handle_second_instance(handle, args, "/");
    // Taking the route empties it, so a further take would give none.
    seen.push_back("pending " + shell::take_pending_deep_link(handle).value_or("none"));
    write_lines(outcome_path(), seen);
  });
  EXPECT_EQ(outcome(), (std::vector<std::string>{"pending none", "\"/en/invoices/9\"", "\"/en/invoices/9\"",
                                                 "pending /en/invoices/9"}));
}

// With a pending route, setup still arms progress events, an online reload and a failsafe that
// goes to DEFAULT_URL, and a finished page load stops all of them.
TEST_F(Setup, StartsSplashProgressTheOnlineReloadAndTheFailsafeOnTheDefaultStartUrl) {
  test::in_child([&] {
    auto app = test::make_shell_app();
    const platform::AppHandle handle = app.handle();
    // The initial URL is a deep link's; the failsafe still goes to the default.
    handle.state<shell::PendingDeepLink>().replace("/en/invoices/7");
    if (!shell::setup_shell(handle)) std::_Exit(1);
    std::vector<std::string> seen;
    handle.listen_event("qv://splash-progress", [&](const platform::Event& e) {
      seen.push_back("progress " + e.payload.value("stage", ""));
    });
    // Operations are cleared after settling, so that only what follows the online event is
    // recorded.
    app.settle();
    app.backend->clear_operations();
    (void)handle.emit_event("qv://network-online", nullptr);
    // Twenty simulated seconds: the progress stages run from connecting to waiting_offline, and
    // the failsafe shows and focuses main and replaces its location with the default.
    app.advance(std::chrono::seconds(20));
    for (const auto& op : app.backend->operations()) seen.push_back(op);
    // Scripts in the order they were evaluated: the online reload first, then the failsafe's
    // navigation.
    for (const auto& script : app.backend->window("main")->scripts) seen.push_back(script);
    // Once the page has loaded, neither an online event nor the tasks act.
    app.backend->clear_operations();
    // A finished load swaps the splash for main; the online event that follows and the next sixty
    // seconds add no operations.
    app.backend->host().on_page_load("main", platform::PageLoadKind::Finished, BASE + "/en/invoices/7");
    (void)handle.emit_event("qv://network-online", nullptr);
    app.advance(std::chrono::seconds(60));
    for (const auto& op : app.backend->operations()) seen.push_back(op);
    // No sleepers left means that the timed tasks have returned rather than merely gone quiet.
    seen.push_back(app.runtime->sleepers() == 0 ? "tasks ended" : "tasks running");
    write_lines(outcome_path(), seen);
  });
  EXPECT_EQ(outcome(), (std::vector<std::string>{
                           "progress connecting",
                           "progress loading",
                           "progress slow",
                           "progress waiting_offline",
                           "main.eval",  // the online reload
                           "main.show",
                           "main.focus",
                           "main.eval",
                           "window.location.reload()",
                           "window.location.replace('" + DEFAULT_URL + "')",
                           "splash.close",  // the splash swap of the finished load
                           "main.show",
                           "main.focus",
                           "tasks ended",
                       }));
}

// ---------------------------------------------------------------- initial URL

TEST(InitialUrl, PendingRouteThenStartUpLinksThenSessionThenDefault) {
  const std::string program = "/usr/bin/kelvara-einvoice-desktop";
  // The order is pending route, then the first start-up argument of the link scheme, then a
  // trimmed same-origin session, then the default; `logged` is false where a route or link chose.
  const struct {
    const char* name;
    std::string base;
    std::vector<std::string> args;
    std::optional<std::string> pending;
    std::optional<std::string> session;
    std::string expected;
    bool logged;
  } cases[] = {
      {"the pending route wins", BASE, {program, "kelvara-einvoice://from-args"}, "/en/pending?x=1#f",
       BASE + "/en/invoices/1", BASE + "/en/pending?x=1#f", false},
      {"then the first start-up link of the scheme",
       BASE,
       {program, BASE + "/en/not-a-link", "kelvara-einvoice://invoices/5", "kelvara-einvoice://invoices/6"},
       std::nullopt,
       BASE + "/en/invoices/1",
       BASE + "/en/invoices/5",
       false},
      {"then the last session, trimmed", BASE, {program}, std::nullopt, " \t" + BASE + "/en/invoices/3\n",
       BASE + "/en/invoices/3", true},
      {"a session of another origin gives the default", BASE, {program}, std::nullopt,
       "https://elsewhere.example/en/invoices/3", DEFAULT_URL, true},
      {"an empty session gives the default", BASE, {program}, std::nullopt, " \n", DEFAULT_URL, true},
      {"nothing gives the default", BASE, {program}, std::nullopt, std::nullopt, DEFAULT_URL, true},
      {"a route without a usable base is dropped", "no base", {program}, "/en/x", std::nullopt,
       "no base/en/sign-in", true},
      {"the rules follow the base given", "https://other.example//", {program, "kelvara-einvoice://a?b"},
       std::nullopt, std::nullopt, "https://other.example/en/a?b", false},
      {"a session of another base's origin", "https://other.example//", {program}, std::nullopt,
       "https://other.example:443/en/a", "https://other.example:443/en/a", true},
  };
  // Each case runs in its own home and child, so that sessions, logs and pending routes do not
  // carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    const fs::path outcome = home.root() / "outcome.txt";
    test::in_child([&] {
      auto app = test::make_shell_app({.args = c.args});
      if (c.pending) app.handle().state<shell::PendingDeepLink>().replace(*c.pending);
      if (c.session) test::write_text(*shell::last_session_path(app.handle()), *c.session);
      // Filled here as setup would fill it, since resolve_initial_url is called without setup and
      // its log line is expected.
      shell::GLOBAL_APP_HANDLE.set(app.handle());
      const std::string url = shell::resolve_initial_url(app.handle(), c.base);
      // "pending left none" in every case shows that resolving took the pending route wherever one
      // was set.
      write_lines(outcome, {url, "pending left " + shell::take_pending_deep_link(app.handle()).value_or("none")});
    });
    EXPECT_EQ(read_lines(outcome), (std::vector<std::string>{c.expected, "pending left none"}));
    EXPECT_EQ(home.log_lines(), c.logged ? std::vector<std::string>{INITIAL_LINE + c.expected}
                                         : std::vector<std::string>{});
  }
}

// A folder at the session path cannot be read as a file, so resolving falls through to the default
// and logs it.
TEST(InitialUrl, ASessionFileThatCannotBeReadGivesTheDefault) {
  test::TempHome home;
  test::in_child([] {
    auto app = test::make_shell_app();
    std::filesystem::create_directories(*shell::last_session_path(app.handle()));  // a folder in its place
    shell::GLOBAL_APP_HANDLE.set(app.handle());
    (void)shell::resolve_initial_url(app.handle(), config::KELVARA_WEB_URL);
  });
  EXPECT_EQ(home.log_lines(), std::vector<std::string>{INITIAL_LINE + DEFAULT_URL});
}

TEST(InitialUrl, TextThatDoesNotParseFallsBackToTheDefaultStartUrl) {
  const struct {
    const char* text;
    const char* base;
    const char* expected;
  } cases[] = {
      {"https://app.example/en/invoices?x#y", "https://app.example", "https://app.example/en/invoices?x#y"},
      {"no url", "https://app.example///", "https://app.example/en/sign-in"},
      {"", "https://app.example", "https://app.example/en/sign-in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shell::parse_initial_url(c.text, c.base).str(), c.expected);
  }
}

// When neither the text nor the base parses, there is no fallback left and the process ends.
TEST(InitialUrlDeathTest, ABaseThatGivesNoUrlIsFatal) {
  EXPECT_DEATH(
      {
        test::no_core_file();
        (void)shell::parse_initial_url("no url", "no base");
      },
      "KELVARA_WEB_URL build-time constant must be a valid URL");
}

// ---------------------------------------------------------------- zoom at start

// An app with window "main" whose page zoom and ZoomState hold markers, so
// that every restore, 1.0 included, shows.
struct ZoomApp {
  // Puts marker values in place, page zoom 3.0 and stored level 2.0, and clears operations, so
  // that any restore, 1.0 included, shows up as a change.
  explicit ZoomApp(bool zoom_state = true, bool main_window = true)
      : app(test::make_shell_app({.zoom_state = zoom_state})) {
    if (main_window) {
      if (!platform::WindowBuilder(app.handle(), "main", platform::WebviewUrl::app("index.html")).build()) {
        throw std::runtime_error("main window not built");
      }
      app.backend->window("main")->zoom = 3.0;
    }
    // The ZoomState is absent when the app was made without it, and then no level is stored.
    if (auto state = app.handle().find_state<shell::ZoomState>()) shell::store_zoom(*state, 2.0);
    app.backend->clear_operations();
  }
  fs::path file() const { return *shell::zoom_file_path(app.handle()); }

  // Declared before `app`, so it is constructed first and destroyed last.
  test::TempHome home;
  test::MemoryApp app;
};

// Trimmed text must be a single finite number from 0.5 to 2.5 inclusive, e.g. "2.6", "1.5x" and
// "1.5\xff" all give 1.0, as a missing file does.
TEST(ZoomRestore, FileValueWithinRangeIsUsedAndAnythingElseGivesTheDefault) {
  const struct {
    const char* name;
    std::optional<std::string> content;
    double level;
  } cases[] = {
      {"with a line feed", "1.25\n", 1.25},
      {"lower bound", "0.5", 0.5},
      {"upper bound", "2.5", 2.5},
      {"white space around", " \t1.5\r\n", 1.5},
      {"above the range", "2.6", 1.0},
      {"below the range", "0.4", 1.0},
      {"not a number", "NaN", 1.0},
      {"infinite", "inf", 1.0},
      {"letters", "abc", 1.0},
      {"a number and more", "1.5x", 1.0},
      {"two numbers", "1.5 1.5", 1.0},
      {"empty", "", 1.0},
      {"not UTF-8", "1.5\xff", 1.0},
      {"missing file", std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoomApp t;
    if (c.content) test::write_text(t.file(), *c.content);
    shell::restore_zoom(t.app.handle());
    t.app.settle();
    // Exactly one page-zoom call in every case, including the default 1.0.
    EXPECT_EQ(t.app.backend->operations(), std::vector<std::string>{"main.set_zoom"});
    EXPECT_EQ(t.app.backend->window("main")->zoom, c.level);
    EXPECT_EQ(shell::current_zoom(t.app.handle()), c.level);
    EXPECT_EQ(test::read_text(t.file()), c.content) << "the file is never rewritten at start";
  }
}

// A folder at the zoom path cannot be read, so both the page and the state get 1.0.
TEST(ZoomRestore, AFileThatCannotBeReadGivesTheDefault) {
  ZoomApp t;
  fs::create_directories(t.file());  // a folder where the file should be
  shell::restore_zoom(t.app.handle());
  EXPECT_EQ(t.app.backend->window("main")->zoom, 1.0);
  EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
}

// Without ZoomState the page still gets the file's level while current_zoom reports 1.0; without
// main the state is still set.
TEST(ZoomRestore, WorksWithoutZoomStateOrWithoutTheMainWindow) {
  {
    ZoomApp t(/*zoom_state=*/false);
    test::write_text(t.file(), "1.75");
    shell::restore_zoom(t.app.handle());
    EXPECT_EQ(t.app.backend->window("main")->zoom, 1.75);
    EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.0);
  }
  {
    ZoomApp t(/*zoom_state=*/true, /*main_window=*/false);
    test::write_text(t.file(), "1.75");
    shell::restore_zoom(t.app.handle());
    EXPECT_EQ(shell::current_zoom(t.app.handle()), 1.75);
    EXPECT_FALSE(shell::find_main_window(t.app.handle()));
  }
}

// A failed page-zoom call does not stop the stored level from being updated.
TEST(ZoomRestore, AFailingPageZoomIsIgnored) {
  ZoomApp t;
  test::write_text(t.file(), "2");
  t.app.backend->fail("set_zoom");
  shell::restore_zoom(t.app.handle());
  EXPECT_EQ(shell::current_zoom(t.app.handle()), 2.0);
}

}  // namespace

// Setup sends main's theme once if the backend can read it, forwards main's later theme changes
// and file drops (not the splash's), and turns a close request into a hide.
TEST_F(Setup, SendsTheMainWindowsThemeOnceThenPassesOnItsEventsAndHidesItOnClose) {
  for (const bool theme_readable : {true, false}) {
    SCOPED_TRACE(theme_readable ? "theme readable" : "theme unreadable");
    test::in_child([&] {
      auto app = test::make_shell_app();
      if (!theme_readable) app.backend->fail("theme");
      std::vector<std::string> out;
      // Listeners are registered before setup so that the theme it sends during setup is captured.
      for (const char* name : {"qv://theme-change", "qv://file-drop"}) {
        app.handle().listen_event(name, [&](const platform::Event& e) { out.push_back(e.name + " " + e.payload.dump()); });
      }
      const auto result = shell::setup_shell(app.handle());
      app.settle();
      out.push_back(result.ok() ? "ok" : result.message());
      auto& host = app.backend->host();
      host.on_theme_changed("main", platform::Theme::Dark);
      host.on_drag_drop("main", {platform::DragDropPhase::Drop, {"/tmp/a.pdf"}, {}});
      host.on_drag_drop("splash", {platform::DragDropPhase::Drop, {"/tmp/b.pdf"}, {}});
      (void)app.handle().find_window("main")->show();
      app.settle();
      // Whether the window is let close; "no" means setup kept it open and hid it instead.
      out.push_back("main closes " + yes_no(host.on_close_requested("main")));
      app.settle();
      out.push_back("main visible " + yes_no(app.backend->window("main")->visible));
      write_lines(outcome_path(), out);
    });
    std::vector<std::string> expected = {
        "ok",
        R"(qv://theme-change "dark")",
        R"(qv://file-drop ["/tmp/a.pdf"])",
        "main closes no",
        "main visible no",
    };
    // The initial "light" theme comes before "ok", since it is emitted during setup.
    if (theme_readable) expected.insert(expected.begin(), R"(qv://theme-change "light")");
    EXPECT_EQ(outcome(), expected);
  }
}
