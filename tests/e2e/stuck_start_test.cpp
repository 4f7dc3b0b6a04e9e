// A start whose main page never finishes loading, in the real program
// against the stand-in: about 20 s in, the failsafe forgets the remembered
// page and shows the main window on the sign-in page while the splash stays;
// about 20 s later it turns the splash to its error stage. The waits follow
// the log file; nothing here measures the 20 s.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/stuck";
const std::string BASE = "https://app.kelvara.test";
const std::string TITLE = "Kelvara E-Invoice";
const std::string TIER1 = "[qv-desktop] Stuck-window failsafe tier 1: clearing session file + reloading main to default URL";
const std::string TIER2 = "[qv-desktop] Stuck-window failsafe tier 2: page-load still hasn't fired; surfacing error on splash";

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(StuckStart, FailsafeShowsTheMainWindowOnTheSignInPageThenTheSplashError) {
  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
  waiter.watch_file(home.log_file());
  std::filesystem::create_directories(home.app_data_dir());
  std::ofstream(home.last_session_file()) << BASE << "/en/invoices/";

  Program program(KELVARA_PROGRAM, home);
  const auto logged = [&](const std::string& line) {
    return waiter.until([&] { return has(read_lines(home.log_file()), line) || program.ended(); },
                        {program.exit_fd()}, 90s) &&
           !program.ended();
  };
  const auto mapped = [&](int width, int height) {
    windows.refresh();
    return windows.find([&](const WindowEvent& e) {
      return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.title == TITLE &&
             e.width == width && e.height == height;
    });
  };

  ASSERT_TRUE(logged("[qv-desktop] Initial URL resolved: " + BASE + "/en/invoices/")) << program.standard_error();
  ASSERT_TRUE(logged(TIER1)) << program.standard_error();
  // The line comes just before the file goes.
  EXPECT_TRUE(waiter.until([&] { return !std::filesystem::exists(home.last_session_file()); }, {}, 30s))
      << "the remembered page was kept";
  std::optional<std::size_t> main;
  EXPECT_TRUE(waiter.until([&] { return (main = mapped(1440, 900)).has_value(); }, {windows.fd()}))
      << "the main window was not shown";
  const auto splash = mapped(560, 360);
  ASSERT_TRUE(splash.has_value());
  EXPECT_TRUE(windows.viewable(windows.events()[*splash].window)) << "the splash was closed";
  // The main window goes to the sign-in page.
  EXPECT_TRUE(waiter.until(
      [&] {
        return standin.reports().find([](const json& line) { return line.value("request", "") == "/en/sign-in"; })
            .has_value();
      },
      {}, 30s));

  ASSERT_TRUE(logged(TIER2)) << program.standard_error();
  EXPECT_TRUE(windows.viewable(windows.events()[*splash].window)) << "the failsafe closed the splash";
  const auto lines = read_lines(home.log_file());
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[qv-desktop] Page load event: Finished");
  }));
}

}  // namespace
