// A native menu that the web application builds through the page API, in
// the real program against the stand-in: the page builds and reads back a
// menu with the item "qv_zoom_in", pops it up over the main window, the
// item is chosen from the keyboard (xdotool), and the zoom level goes up
// one step as the menu handler carries it out; the page hears once the
// menu has closed.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace test::e2e;
using platform::json;
using namespace std::chrono_literals;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/page-menus";

class PageMenuProgram : public ::testing::Test {
 protected:
  PageMenuProgram() {
    waiter.watch_file(standin.report_path());
    waiter.watch_file(zoom_file());
  }

  std::optional<json> wait_for_report(Program& program, const std::string& key,
                                      std::chrono::milliseconds timeout = 60s) {
    std::optional<json> found;
    waiter.until(
        [&] {
          found = standin.reports().find([&](const json& line) { return line.contains(key); });
          return found || program.ended();
        },
        {program.exit_fd()}, timeout);
    return found;
  }

  std::filesystem::path zoom_file() const { return home.app_data_dir() / "zoom-level.txt"; }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  Waiter waiter;
};

}  // namespace

TEST_F(PageMenuProgram, ChoosingTheZoomItemOfThePagesMenuZoomsTheMainWindow) {
  ASSERT_EQ(std::system("xdotool mousemove 200 200"), 0);
  Program program(KELVARA_PROGRAM, home);
  const auto built = wait_for_report(program, "built");
  ASSERT_TRUE(built) << program.standard_error();
  EXPECT_EQ((*built)["items"], json::parse(R"([
    {"kind":"normal","id":"qv_zoom_in","text":"Zoom in","enabled":true,"checked":false},
    {"kind":"separator","id":"","text":"","enabled":true,"checked":false},
    {"kind":"normal","id":"qv_home","text":"Home","enabled":false,"checked":false}])"));
  EXPECT_EQ((*built)["bar"], json({{"value", nullptr}}));

  ASSERT_TRUE(wait_for_report(program, "popping")) << program.standard_error();
  EXPECT_FALSE(standin.reports().find([](const json& line) { return line.contains("popup"); }))
      << "answered before the menu closed";
  // The keys may arrive before the menu is up: they go to the page then, and
  // are sent again. Only the zoom item can be selected, so Down lands on it.
  const auto answered = [&] { return standin.reports().find([](const json& l) { return l.contains("popup"); }); };
  std::optional<json> closed;
  bool chosen = false;
  for (int round = 0; round < 60 && !chosen; ++round) {
    ASSERT_EQ(std::system("xdotool key Down Return"), 0);
    chosen = waiter.until([&] { return (closed = answered()).has_value() || program.ended(); }, {program.exit_fd()},
                          1s);
  }
  ASSERT_TRUE(chosen && closed) << program.standard_error();
  EXPECT_EQ((*closed)["popup"], json({{"value", nullptr}}));
  ASSERT_TRUE(waiter.until([&] { return read_text(zoom_file()) == "1.1"; }, {}, 30s))
      << "zoom file: " << read_text(zoom_file());
}
