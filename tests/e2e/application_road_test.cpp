// The application commands and the main window's close button, in the real
// program against the stand-in. The stand-in's sign-in page follows each
// deep link the shell announces, so a second launch with
// kelvara-einvoice://step/NAME takes the main window to a page that does one
// step (tests/standin/pages/app-commands/steps.js) and reports it.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"
#include "support/gui_drag_source.hpp"
#include "support/gui_fake_portal.hpp"
#include "support/gui_loop.hpp"

#include <gtest/gtest.h>

#include "platform/base/json.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/app-commands";
const std::string MAIN_TITLE = "Kelvara E-Invoice";
const std::string SHORTCUTS_TITLE = "Keyboard Shortcuts";
// wait_for_main matches on both title and width, so a mapped window of the program with the main
// title but another width does not count as the main window.
constexpr int MAIN_WIDTH = 1440;

class ApplicationRoadTest : public ::testing::Test {
 protected:
  // Registers the program's log and the Standin's report file with the waiter, so waits that read
  // them can be woken by their changes even when a call passes only the exit descriptor, as
  // wait_for_report does.
  ApplicationRoadTest() {
    waiter.watch_file(home.log_file());
    waiter.watch_file(standin.report_path());
  }

  // Each wake refreshes the window events and searches from index `from` for an event of this
  // program's pid that `match` accepts; the result is an index into windows.events(), or nullopt
  // when the program ended first or the wait gave up.
  std::optional<std::size_t> wait_for_window(Program& program, const std::function<bool(const WindowEvent&)>& match,
                                             std::size_t from = 0) {
    std::optional<std::size_t> found;
    waiter.until(
        [&] {
          windows.refresh();
          found = windows.find([&](const WindowEvent& e) { return e.pid == program.pid() && match(e); }, from);
          return found || program.ended();
        },
        {windows.fd(), program.exit_fd()});
    return found;
  }

  // An event of the window, from `from` on (the window's process is not
  // known any more once it is unmapped).
  std::optional<std::size_t> wait_for_event(Program& program, unsigned long window, WindowEvent::Kind kind,
                                            std::size_t from = 0) {
    std::optional<std::size_t> found;
    waiter.until(
        [&] {
          windows.refresh();
          found = windows.find([&](const WindowEvent& e) { return e.window == window && e.kind == kind; }, from);
          return found || program.ended();
        },
        {windows.fd(), program.exit_fd()});
    return found;
  }

  // The main window mapped, from `from` on.
  std::optional<std::size_t> wait_for_main(Program& program, std::size_t from = 0) {
    return wait_for_window(
        program,
        [](const WindowEvent& e) {
          return e.kind == WindowEvent::Kind::Mapped && e.title == MAIN_TITLE && e.width == MAIN_WIDTH;
        },
        from);
  }

  // Searches the report lines on each wake; only the program's exit descriptor is passed, so
  // changes to the report file are noticed through the watch set up in the constructor.
  std::optional<json> wait_for_report(Program& program, const std::function<bool(const json&)>& match) {
    std::optional<json> found;
    waiter.until(
        [&] {
          found = standin.reports().find(match);
          return found || program.ended();
        },
        {program.exit_fd()});
    return found;
  }

  std::optional<json> wait_for_key(Program& program, const std::string& key, const std::string& value) {
    // contains() is checked before indexing, so lines without the key never match; the comparison
    // is json equality with a string, so a non-string value never matches either.
    return wait_for_report(program, [&](const json& line) { return line.contains(key) && line[key] == value; });
  }

  // Starts the program and waits until its sign-in page follows deep links.
  void start(std::optional<Program>& program) {
    program.emplace(KELVARA_PROGRAM, home);
    // A failed ASSERT here returns only from start(); the caller's next waits then fail on their
    // own, while standard error is printed here.
    ASSERT_TRUE(wait_for_key(*program, "listening", "/en/sign-in").has_value()) << program->standard_error();
  }

  // A second launch with the step's deep link, which must hand over and end.
  void run_step(const std::string& name) {
    // The deep link is the only argument; the second instance must pass it to the running one and
    // end with code 0, and the running one's main window then loads the step page.
    Program second(KELVARA_PROGRAM, home, {"kelvara-einvoice://step/" + name});
    ASSERT_TRUE(waiter.until([&] { return second.ended(); }, {second.exit_fd()})) << second.standard_error();
    ASSERT_EQ(second.exit_code(), 0);
  }

  // Read again from the file on every call, so it includes lines written since the last call.
  std::vector<std::string> log() const { return read_lines(home.log_file()); }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
};

// Closing the main window must hide it (Unmapped) rather than destroy it or end the program, and a
// plain second launch must show the same window again without any page load adding report lines.
TEST_F(ApplicationRoadTest, ClosingTheMainWindowHidesItAndASecondLaunchShowsTheSamePageAgain) {
  std::optional<Program> program;
  start(program);
  const auto main = wait_for_main(*program);
  ASSERT_TRUE(main.has_value()) << program->standard_error();
  // The window id from the map event; later waits follow this id, since the process is no longer
  // known for the window's events after it is unmapped.
  const unsigned long window = windows.events()[*main].window;

  windows.request_close(window);
  // Searching from just after the map event keeps the earlier Mapped event of the same window from
  // being found.
  const auto hidden = wait_for_event(*program, window, WindowEvent::Kind::Unmapped, *main + 1);
  ASSERT_TRUE(hidden.has_value()) << "the main window stayed on screen";
  // Searches every event seen up to the last refresh: a Destroyed event there would mean closing
  // destroyed the window instead of hiding it.
  EXPECT_FALSE(windows.find([&](const WindowEvent& e) {
    return e.window == window && e.kind == WindowEvent::Kind::Destroyed;
  }).has_value()) << "the main window was destroyed";
  EXPECT_FALSE(program->ended());
  // The number of report lines now; any page load after the second launch would add lines and
  // change it.
  const std::size_t requests = standin.reports().refresh().size();

  {
    // No deep link this time; the scope ends this Program before the main window's return is
    // awaited.
    Program second(KELVARA_PROGRAM, home);
    ASSERT_TRUE(waiter.until([&] { return second.ended(); }, {second.exit_fd()}));
    EXPECT_EQ(second.exit_code(), 0);
  }
  const auto again = wait_for_event(*program, window, WindowEvent::Kind::Mapped, *hidden + 1);
  ASSERT_TRUE(again.has_value()) << "the hidden main window did not come back";
  EXPECT_TRUE(windows.viewable(window));
  // The same page: nothing was loaded again.
  EXPECT_EQ(standin.reports().refresh().size(), requests);
}

TEST_F(ApplicationRoadTest, ThemeChangesAndDroppedFilesReachThePageAsEvents) {
  // GTK runs inside the test process for the fake portal and the drag source window.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  test::gui::FakePortal portal(0);
  // The portal is ready before the program starts, so the program finds it on launch.
  ASSERT_TRUE(test::gui::wait_until([&] { return portal.owned; }));
  std::optional<Program> program;
  start(program);
  const auto main = wait_for_main(*program);
  ASSERT_TRUE(main.has_value()) << program->standard_error();

  // The test expects the page to receive payload "dark" for the value sent here.
  test::gui::emit_color_scheme(portal.connection, 1);
  // Waits until a report line whose "heard" field equals `name` shows up; value() with "" as
  // default keeps lines without that field from matching.
  const auto heard = [&](const std::string& name) {
    std::optional<json> found;
    test::gui::wait_until([&] {
      return (found = standin.reports().find([&](const json& l) { return l.value("heard", "") == name; }))
          .has_value();
    });
    return found;
  };
  const auto theme = heard("qv://theme-change");
  ASSERT_TRUE(theme.has_value()) << "no theme event reached the page";
  EXPECT_EQ((*theme)["payload"], "dark");

  // Two files dragged from a window of the test's own onto the main window,
  // let go only once the main window has taken the drag.
  test::gui::DragSource source({"file:///tmp/first%20invoice.pdf", "file:///tmp/second.pdf"});
  ASSERT_TRUE(test::gui::wait_until([&] { return gtk_widget_get_mapped(source.window) != FALSE; }));
  // The main window's id as text, for drag_onto's --window argument; 700, 450 is the point inside
  // it where the drag goes.
  const std::string target = std::to_string(windows.events()[*main].window);
  // Each helper returns an empty string on success; any other text is printed by the failed
  // assertion.
  ASSERT_EQ(test::gui::begin_drag(source), "");
  ASSERT_EQ(test::gui::drag_onto(source, {"--window", target, "700", "450"}), "")
      << program->standard_error();
  ASSERT_EQ(test::gui::release(source), "");
  const auto drop = heard("qv://file-drop");
  ASSERT_TRUE(drop.has_value()) << "no file-drop event reached the page";
  EXPECT_EQ((*drop)["payload"], json::array({"/tmp/first invoice.pdf", "/tmp/second.pdf"}));
  // One drop gives one event, not one per file or per motion.
  EXPECT_EQ(standin.reports().select([](const json& l) { return l.value("heard", "") == "qv://file-drop"; }).size(),
            1u);
}

TEST_F(ApplicationRoadTest, APendingDeepLinkIsTakenOnceAndTwoShortcutsCallsLeaveOneWindow) {
  std::optional<Program> program;
  start(program);

  run_step("take");
  const auto taken = wait_for_key(*program, "step", "take");
  ASSERT_TRUE(taken.has_value()) << program->standard_error();
  // The route is handed out once, to whichever call came first.
  EXPECT_EQ((*taken)["second"], json({{"ok", nullptr}}));
  const auto lines = log();
  // The log must show exactly one cold-start consumption of the step route, even though the page
  // asked for it twice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[qv-desktop] Cold-start deep link consumed: /en/step/take"), 1)
      << read_text(home.log_file());

  run_step("shortcuts");
  const auto opened = wait_for_key(*program, "step", "shortcuts");
  ASSERT_TRUE(opened.has_value()) << program->standard_error();
  // Both calls to open the shortcuts window must succeed.
  EXPECT_EQ((*opened)["first"], json({{"ok", nullptr}}));
  EXPECT_EQ((*opened)["second"], json({{"ok", nullptr}}));
  const auto is_shortcuts = [](const WindowEvent& e) {
    return e.kind == WindowEvent::Kind::Mapped && e.title == SHORTCUTS_TITLE;
  };
  const auto shortcuts = wait_for_window(*program, is_shortcuts);
  ASSERT_TRUE(shortcuts.has_value());
  const unsigned long shortcuts_window = windows.events()[*shortcuts].window;
  // Every window event of this program with the shortcuts title must carry the same id, so the two
  // calls left one window and did not create a second one.
  windows.refresh();
  for (const auto& e : windows.events()) {
    if (e.pid == program->pid() && e.title == SHORTCUTS_TITLE) {
      EXPECT_EQ(e.window, shortcuts_window);
    }
  }
  EXPECT_TRUE(windows.viewable(shortcuts_window));
  // The shortcuts window closes when asked: it has no close-to-hide handler.
  windows.request_close(shortcuts_window);
  // Unlike the main window, which is only unmapped when closed, this one must reach Destroyed.
  EXPECT_TRUE(wait_for_event(*program, shortcuts_window, WindowEvent::Kind::Destroyed).has_value());
}

TEST_F(ApplicationRoadTest, ClearCacheRemovesCookiesAndStorageButNotTheShellsFiles) {
  // Written before the program starts; the clear must leave this file byte for byte unchanged.
  const auto zoom_file = home.app_data_dir() / "zoom-level.txt";
  std::filesystem::create_directories(home.app_data_dir());
  { std::ofstream(zoom_file) << "1.25\n"; }

  std::optional<Program> program;
  start(program);
  run_step("clear");
  // The step page first finds what the sign-in page stored, clears, and
  // after the reload finds nothing.
  const auto cleared = wait_for_key(*program, "step", "clear");
  ASSERT_TRUE(cleared.has_value()) << program->standard_error();
  EXPECT_EQ((*cleared)["first"], json({{"ok", nullptr}}));
  const auto loads = [&] {
    standin.reports().refresh();
    return standin.reports().select(
        [](const json& line) { return line.value("loaded", "") == "/en/step/clear"; });
  };
  // At least two load reports of the step page are needed: the first before the clear and the
  // second after the reload. No descriptors are passed, so wakes come from the watched files.
  ASSERT_TRUE(waiter.until([&] { return loads().size() >= 2; })) << "the page was not reloaded";
  const auto seen = loads();
  // The main window's script seeds the consent cookie on every page, after a
  // clear too; what the page set itself is what a clear must remove.
  const auto own_cookies = [](const json& line) {
    // Splits the cookie header on "; " and drops kelvara.consent cookies. Example:
    // "kelvara.consent=x; qv-test=1" skips the first piece, keeps "qv-test=1", and returns
    // "qv-test=1".
    const std::string all = line.value("cookie", "");
    std::string kept;
    std::string_view rest = all;
    while (!rest.empty()) {
      // find gives npos on the last piece; min turns it into the rest's size, so the last cookie
      // is taken whole.
      const auto end = std::min(rest.find("; "), rest.size());
      const std::string_view cookie = rest.substr(0, end);
      if (!cookie.starts_with("kelvara.consent=")) kept += (kept.empty() ? "" : "; ") + std::string(cookie);
      // Skips the cookie and its "; "; on the last piece end+2 would run past the end, so min
      // clamps it to size and the loop ends.
      rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    return kept;
  };
  EXPECT_EQ(own_cookies(seen[0]), "qv-test=1");
  EXPECT_EQ(seen[0]["storage"], "1");
  EXPECT_EQ(own_cookies(seen[1]), "");
  // The storage entry is absent after the clear, so it reads as null.
  EXPECT_EQ(seen[1]["storage"], nullptr);

  EXPECT_EQ(read_text(zoom_file), "1.25\n");
  // The clear must not stop the session from being saved: the last-session file has to end with
  // the step page's path.
  EXPECT_TRUE(waiter.until([&] { return read_text(home.last_session_file()).ends_with("/en/step/clear"); }))
      << read_text(home.last_session_file());
  EXPECT_FALSE(log().empty());
}

TEST_F(ApplicationRoadTest, ExitEndsTheProgramWithCodeZeroAndSavesTheWindowStates) {
  std::optional<Program> program;
  start(program);
  ASSERT_TRUE(wait_for_main(*program).has_value());
  run_step("exit");
  // Uses a longer limit than the other waits, since the exit saves state before it ends.
  ASSERT_TRUE(waiter.until([&] { return program->ended(); }, {program->exit_fd()}, 60s))
      << "the program goes on running; standard error:\n"
      << program->standard_error();
  EXPECT_EQ(program->exit_code(), 0) << program->standard_error();
  // The exit must have written the window states, with an entry for "main".
  const auto states = platform::parse_json(read_text(home.app_config_dir() / ".window-state.json"));
  ASSERT_TRUE(states.has_value());
  EXPECT_TRUE(states->contains("main")) << states->dump();
}

}  // namespace
