// Links and new windows of the real program against the local stand-in: a
// link aimed at a new window, a Ctrl-click, a Shift-click and a script's
// window.open for a foreign host reach the desktop's default handler (a
// desktop entry of the test's own, made default in the program's home) and
// open no window of the program; a plain click navigates in place.
#include "support/e2e_default_handler.hpp"
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace test::e2e;
using platform::json;
namespace fs = std::filesystem;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/links";
const std::string TITLE = "Kelvara E-Invoice";
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Links, NewWindowClicksReachTheDefaultHandlerAndAPlainClickNavigatesInPlace) {
  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
  const fs::path opened = install_default_handler(home);
  waiter.watch_file(opened);
  waiter.watch_file(standin.report_path());

  Program program(KELVARA_PROGRAM, home);
  const auto shown = [&](const std::string& path) {
    return waiter.until(
        [&] {
          return standin.reports().find([&](const json& line) { return line.value("shown", "") == path; }) ||
                 program.ended();
        },
        {program.exit_fd()}) &&
           !program.ended();
  };
  ASSERT_TRUE(shown("/en/sign-in")) << program.standard_error();
  windows.refresh();
  const auto main = windows.find([&](const WindowEvent& e) {
    return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.title == TITLE &&
           e.width == MAIN_WIDTH && e.height == MAIN_HEIGHT;
  });
  ASSERT_TRUE(main.has_value()) << "no main window";
  const unsigned long window = windows.events()[*main].window;
  // The centre of a cell of the page's three-by-two grid.
  const auto cell = [&](int column, int row, std::initializer_list<const char*> keys = {}) {
    windows.click(window, MAIN_WIDTH * (2 * column + 1) / 6, MAIN_HEIGHT * (2 * row + 1) / 4, keys);
  };

  cell(0, 0);                 // target="_blank"
  cell(1, 0, {"Control_L"});  // Ctrl-click
  cell(2, 0, {"Shift_L"});    // Shift-click on a mail link
  cell(0, 1);                 // window.open of a foreign host
  const std::vector<std::string> expected = {"http://foreign.test/ctrl", "https://foreign.test/blank",
                                             "https://foreign.test/opened",
                                             "mailto:someone@kelvara.test?subject=Hello"};
  EXPECT_TRUE(waiter.until([&] { return read_lines(opened).size() >= expected.size(); }))
      << "handed over: " << read_text(opened) << "\nstandard error:\n"
      << program.standard_error();

  cell(1, 1);  // a plain click
  ASSERT_TRUE(shown("/en/invoices/")) << "the plain click did not navigate in place";
  EXPECT_EQ(sorted(read_lines(opened)), expected);

  windows.refresh();
  EXPECT_FALSE(windows.find([&](const WindowEvent& e) { return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid(); },
                            *main + 1))
      << "the program opened a window";
  EXPECT_TRUE(windows.viewable(window));
  standin.reports().refresh();
  EXPECT_TRUE(standin.reports().select([](const json& line) { return line.value("host", "") == "foreign.test"; }).empty())
      << "the web view loaded a foreign page itself";
}

}  // namespace
