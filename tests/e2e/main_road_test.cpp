// The start-up road of the real program against the local stand-in of the
// web application: the splash first, the main window once its page has
// loaded, the log lines of start-up, the user agent the web application
// sees, the remembered page, a start from a deep link, and a second launch
// that hands its deep link to the running instance.
//
// The stand-in's pages (tests/standin/pages/main-road) hold their loads on
// purpose: the sign-in page for 1.5 s, so that the splash phase can be
// watched; the hand-over page for 15 s, so that the main window stays hidden
// unless the hand-over shows it.
#include "support/e2e_mapped.hpp"
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/main-road";
const std::string BASE = "https://app.kelvara.test";
const std::string TITLE = "Kelvara E-Invoice";
constexpr int SPLASH_WIDTH = 560, SPLASH_HEIGHT = 360;
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// The first of `expected` that `lines` do not hold in this order (other
// lines may come between); empty when they all do.
std::string first_out_of_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const auto& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return line;
    ++at;
  }
  return {};
}

// The pages the stand-in served, in order (no scripts, no test end points).
std::vector<std::string> pages_requested(const std::vector<json>& lines) {
  std::vector<std::string> pages;
  for (const auto& line : lines) {
    const std::string request = line.value("request", "");
    if (request.starts_with("/en/")) pages.push_back(request);
  }
  return pages;
}

class MainRoadTest : public ::testing::Test {
 protected:
  MainRoadTest() {
    waiter.watch_file(home.log_file());
    waiter.watch_file(home.last_session_file());
    waiter.watch_file(standin.report_path());
  }

  std::vector<std::string> log() const { return read_lines(home.log_file()); }

  // The index of the event that maps a window of the program with the
  // shell's title and this size, from `from` on; none when the program ends first.
  std::optional<std::size_t> wait_for_window(Program& program, int width, int height, std::size_t from = 0) {
    return wait_for_mapped_window(waiter, windows, program, TITLE, width, height, from);
  }

  std::optional<json> wait_for_report(Program& program, const std::string& key, const std::string& value) {
    const auto match = [&](const json& line) { return line.contains(key) && line[key] == value; };
    std::optional<json> found;
    waiter.until(
        [&] {
          found = standin.reports().find(match);
          return found || program.ended();
        },
        {program.exit_fd()});
    return found;
  }

  bool wait_for_last_session(const std::string& url) {
    return waiter.until([&] { return read_text(home.last_session_file()) == url; });
  }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
};

TEST_F(MainRoadTest, SplashComesFirstAndTheMainWindowOnlyOnceItsPageHasLoaded) {
  Program program(KELVARA_PROGRAM, home);

  const auto splash = wait_for_window(program, SPLASH_WIDTH, SPLASH_HEIGHT);
  ASSERT_TRUE(splash.has_value()) << "no splash window; standard error:\n" << program.standard_error();
  const unsigned long splash_window = windows.events()[*splash].window;
  EXPECT_FALSE(has_line_starting(log(), "[qv-desktop] Page load event: Finished"))
      << "the splash came after the main page had loaded";
  EXPECT_FALSE(windows.find([](const WindowEvent& e) { return e.width == MAIN_WIDTH; }).has_value())
      << "the main window was shown with the splash";

  const auto main = wait_for_window(program, MAIN_WIDTH, MAIN_HEIGHT, *splash + 1);
  ASSERT_TRUE(main.has_value()) << "no main window; standard error:\n" << program.standard_error();
  EXPECT_TRUE(contains(log(), "[qv-desktop] Page load finished, swapping splash"))
      << "the main window was shown before its page had loaded";
  const auto splash_gone = windows.find(
      [&](const WindowEvent& e) { return e.window == splash_window && e.kind != WindowEvent::Kind::Mapped; },
      *splash + 1);
  ASSERT_TRUE(splash_gone.has_value()) << "the splash was not closed";
  EXPECT_LT(*splash_gone, *main) << "the splash closed only after the main window was shown";
  EXPECT_TRUE(windows.viewable(windows.events()[*main].window));
  EXPECT_FALSE(windows.viewable(splash_window));

  const auto lines = log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[qv-desktop] Initial URL resolved: " + BASE + "/en/sign-in");
  EXPECT_EQ(first_out_of_order(lines,
                               {
                                   "[qv-desktop] Initial URL resolved: " + BASE + "/en/sign-in",
                                   "[qv-desktop] Shell starting up",
                                   "[qv-desktop] Splash window created",
                                   "[qv-desktop] Main window builder returned Ok — webview controller creation queued",
                                   "[qv-desktop] Page load event: Started, url: " + BASE + "/en/sign-in",
                                   "[qv-desktop] Page load event: Finished, url: " + BASE + "/en/sign-in",
                                   "[qv-desktop] Page load finished, swapping splash",
                               }),
            "")
      << "log:\n"
      << read_text(home.log_file());
  const std::string errors = program.standard_error();
  EXPECT_NE(errors.find("[qv-desktop] Page load event: Started, url: " + BASE + "/en/sign-in\n"), std::string::npos);
  EXPECT_NE(errors.find("[qv-desktop] Page load finished, swapping splash\n"), std::string::npos);

  // Every request of the main window's page carries the shell's agent. The
  // connectivity monitor's health check (a GET of the base URL) sends none.
  standin.reports().refresh();
  const auto requests = standin.reports().select([](const json& line) {
    const bool health_check = line.value("request", "") == "/" && line.value("user_agent", "").empty();
    return line.value("method", "") == "GET" && !health_check;
  });
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().value("request", ""), "/en/sign-in");
  for (const auto& request : requests) {
    const std::string agent = request.value("user_agent", "");
    EXPECT_TRUE(agent.starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36")) << agent;
    EXPECT_TRUE(agent.ends_with(" KelvaraEinvoiceDesktop/1.0.10")) << agent;
  }
}

TEST_F(MainRoadTest, NextStartOpensTheLastPageVisited) {
  {
    Program first(KELVARA_PROGRAM, home);
    const auto main = wait_for_window(first, MAIN_WIDTH, MAIN_HEIGHT);
    ASSERT_TRUE(main.has_value()) << first.standard_error();
    ASSERT_TRUE(wait_for_report(first, "shown", "/en/sign-in").has_value());
    // The sign-in page is one link to /en/invoices/.
    windows.click(windows.events()[*main].window, MAIN_WIDTH / 2, MAIN_HEIGHT / 2);
    ASSERT_TRUE(wait_for_report(first, "shown", "/en/invoices/").has_value()) << "the link was not followed";
    ASSERT_TRUE(wait_for_last_session(BASE + "/en/invoices/")) << read_text(home.last_session_file());
  }
  const std::size_t earlier_lines = log().size();
  const std::size_t earlier_reports = standin.reports().refresh().size();
  const std::size_t earlier_events = windows.refresh().size();

  Program second(KELVARA_PROGRAM, home);
  ASSERT_TRUE(wait_for_window(second, MAIN_WIDTH, MAIN_HEIGHT, earlier_events).has_value())
      << second.standard_error();
  ASSERT_TRUE(wait_for_report(second, "shown", "/en/invoices/").has_value());

  const auto all_lines = log();
  const std::vector<std::string> lines(all_lines.begin() + static_cast<std::ptrdiff_t>(earlier_lines),
                                       all_lines.end());
  EXPECT_EQ(first_out_of_order(lines,
                               {
                                   "[qv-desktop] Initial URL resolved: " + BASE + "/en/invoices/",
                                   "[qv-desktop] Shell starting up",
                                   "[qv-desktop] Page load event: Started, url: " + BASE + "/en/invoices/",
                                   "[qv-desktop] Page load finished, swapping splash",
                               }),
            "");
  const auto& reports = standin.reports().refresh();
  const auto pages = pages_requested({reports.begin() + static_cast<std::ptrdiff_t>(earlier_reports), reports.end()});
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front(), "/en/invoices/");
}

TEST_F(MainRoadTest, StartWithDeepLinkOpensItsRoute) {
  Program program(KELVARA_PROGRAM, home, {"kelvara-einvoice://invoices/42"});

  ASSERT_TRUE(wait_for_window(program, MAIN_WIDTH, MAIN_HEIGHT).has_value()) << program.standard_error();
  ASSERT_TRUE(wait_for_report(program, "shown", "/en/invoices/42").has_value());

  const auto lines = log();
  EXPECT_FALSE(has_line_starting(lines, "[qv-desktop] Initial URL resolved"));
  EXPECT_EQ(first_out_of_order(lines,
                               {
                                   "[qv-desktop] Shell starting up",
                                   "[qv-desktop] Splash window created",
                                   "[qv-desktop] Page load event: Started, url: " + BASE + "/en/invoices/42",
                                   "[qv-desktop] Page load event: Finished, url: " + BASE + "/en/invoices/42",
                                   "[qv-desktop] Page load finished, swapping splash",
                               }),
            "")
      << read_text(home.log_file());
  EXPECT_EQ(pages_requested(standin.reports().refresh()), std::vector<std::string>{"/en/invoices/42"});
}

TEST_F(MainRoadTest, SecondLaunchHandsItsDeepLinkToTheRunningInstance) {
  Program first(KELVARA_PROGRAM, home, {"kelvara-einvoice://hand-over"});
  ASSERT_TRUE(wait_for_report(first, "listening", "/en/hand-over").has_value()) << first.standard_error();
  const std::size_t earlier_events = windows.refresh().size();
  ASSERT_FALSE(windows.find([](const WindowEvent& e) { return e.width == MAIN_WIDTH; }).has_value())
      << "the main window is already shown";
  const auto earlier_lines = log();

  Program second(KELVARA_PROGRAM, home, {"kelvara-einvoice://invoices/7"});
  ASSERT_TRUE(waiter.until([&] { return second.ended(); }, {second.exit_fd()}))
      << "the second launch goes on running; standard error:\n"
      << second.standard_error();
  EXPECT_EQ(second.exit_code(), 0);

  // The running instance brings its main window forward, although its page
  // is still loading, and tells its pages the route.
  const auto main = wait_for_window(first, MAIN_WIDTH, MAIN_HEIGHT, earlier_events);
  ASSERT_TRUE(main.has_value()) << "the main window was not brought forward";
  EXPECT_FALSE(has_line_starting(log(), "[qv-desktop] Page load event: Finished"));
  ASSERT_TRUE(wait_for_report(first, "heard", "/en/invoices/7").has_value());
  standin.reports().refresh();
  for (const auto& heard : standin.reports().select([](const json& line) { return line.contains("heard"); })) {
    EXPECT_EQ(heard["heard"], "/en/invoices/7");
  }

  EXPECT_FALSE(windows.find([&](const WindowEvent& e) { return e.pid == second.pid(); }).has_value())
      << "the second launch opened a window";
  // The log grows by the running instance's page loads at most, and by the
  // main window's script taking the handed-over route as the pending link.
  const auto lines = log();
  ASSERT_GE(lines.size(), earlier_lines.size());
  EXPECT_TRUE(std::equal(earlier_lines.begin(), earlier_lines.end(), lines.begin()));
  for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(earlier_lines.size()); line != lines.end(); ++line) {
    EXPECT_TRUE(line->starts_with("[qv-desktop] Page load") ||
                *line == "[qv-desktop] Cold-start deep link consumed: /en/invoices/7")
        << *line;
  }
}

// Subscriptions belong to the document that made them. The application's
// page subscribes to the deep-link routes and the window goes on to a
// foreign page; a second launch hands over a deep link, and the foreign page
// overhears nothing (neither the page API object's deliveries nor through a
// subscription of its own, which the gate refuses). The application's page,
// loaded again, subscribes afresh and hears the next hand-over.
TEST_F(MainRoadTest, EventsOfALeftPageReachNoOtherDocument) {
  const auto wait_for = [&](Program& program, const std::function<bool(const json&)>& match) {
    std::optional<json> found;
    waiter.until(
        [&] {
          found = standin.reports().find(match);
          return found || program.ended();
        },
        {program.exit_fd()});
    return found;
  };
  const auto hand_over = [&](const std::string& link) {
    Program launch(KELVARA_PROGRAM, home, {link});
    EXPECT_TRUE(waiter.until([&] { return launch.ended(); }, {launch.exit_fd()})) << launch.standard_error();
    EXPECT_EQ(launch.exit_code(), 0);
  };

  Program first(KELVARA_PROGRAM, home, {"kelvara-einvoice://relay"});
  ASSERT_TRUE(wait_for(first, [](const json& l) { return l.contains("relay_listening"); })) << first.standard_error();
  const auto ready = wait_for(first, [](const json& l) { return l.contains("foreign_ready"); });
  ASSERT_TRUE(ready) << first.standard_error();
  // Two beacons need not arrive in the order the page sent them.
  const auto listen = wait_for(first, [](const json& l) { return l.contains("foreign_listen"); });
  ASSERT_TRUE(listen);
  EXPECT_EQ((*listen)["foreign_listen"], "Command event:listen not allowed by ACL");

  // The route handed over while the foreign page is shown waits as the
  // pending deep link, and the application's page takes it when it is back:
  // it is the application's page itself, loaded again.
  hand_over("kelvara-einvoice://relay?again=1");
  std::ofstream(standin.report_path().parent_path() / "flag-back").put('\n');
  ASSERT_TRUE(wait_for(first, [](const json& l) { return l.contains("foreign_done"); }));
  ASSERT_TRUE(wait_for(first, [](const json& l) { return l.value("relay_listening", false); }))
      << "the application's page did not subscribe again";

  hand_over("kelvara-einvoice://invoices/9");
  ASSERT_TRUE(wait_for(first, [](const json& l) { return l.value("relay_heard", "") == "/en/invoices/9"; }))
      << "the page loaded again heard nothing";

  standin.reports().refresh();
  EXPECT_EQ(standin.reports().find([](const json& l) { return l.contains("foreign_done"); })->value("foreign_done", -1), 0);
  for (const auto& line : standin.reports().select([](const json& l) { return l.contains("overheard"); })) {
    ADD_FAILURE() << "the foreign page overheard " << line.dump();
  }
  for (const auto& heard : standin.reports().select([](const json& l) { return l.contains("relay_heard"); })) {
    EXPECT_EQ(heard["relay_heard"], "/en/invoices/9");
    EXPECT_EQ(heard["again"], true);
  }
}

}  // namespace
