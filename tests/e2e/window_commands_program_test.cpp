// The window commands from the web application's page in the real program
// against the stand-in: the zoom answers, the zoom file, and the zoom level
// that the next start restores; the badge request on the session bus; an
// argument failure answered before any dialog opens.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"

#include <gtest/gtest.h>

namespace {

using namespace test::e2e;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/window-commands";

class WindowCommandsProgram : public ::testing::Test {
 protected:
  WindowCommandsProgram() { waiter.watch_file(standin.report_path()); }

  // The n-th report of the page's commands (1-based).
  std::optional<json> wait_for_commands(Program& program, std::size_t n) {
    const auto match = [](const json& line) { return line.value("commands", false); };
    std::optional<json> found;
    waiter.until(
        [&] {
          standin.reports().refresh();
          auto lines = standin.reports().select(match);
          if (lines.size() >= n) found = lines[n - 1];
          return found || program.ended();
        },
        {program.exit_fd()}, std::chrono::seconds(60));
    return found;
  }

  std::filesystem::path zoom_file() const { return home.app_data_dir() / "zoom-level.txt"; }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  Waiter waiter;
};

}  // namespace

TEST_F(WindowCommandsProgram, ZoomSurvivesARestartAndTheOtherCommandsAnswer) {
  {
    Program program(KELVARA_PROGRAM, home);
    auto first = wait_for_commands(program, 1);
    ASSERT_TRUE(first) << program.standard_error();
    EXPECT_EQ((*first)["zoom"], json::array({{{"value", 1.1}}, {{"value", 1.2000000000000002}}}));
    EXPECT_EQ((*first)["badge"], json({{"value", nullptr}}));
    EXPECT_EQ((*first)["saveWithoutData"],
              json({{"error", "invalid args `data` for command `qv_save_pdf`: command qv_save_pdf missing required key data"}}));
    EXPECT_EQ(read_text(zoom_file()), "1.2000000000000002");
    program.stop();
  }
  Program again(KELVARA_PROGRAM, home);
  auto second = wait_for_commands(again, 2);
  ASSERT_TRUE(second) << again.standard_error();
  EXPECT_EQ((*second)["zoom"], json::array({{{"value", 1.3000000000000003}}, {{"value", 1.4000000000000004}}}));
  EXPECT_EQ(read_text(zoom_file()), "1.4000000000000004");
}
