// The real program ended from outside, as a desktop session ends it at
// logout (SIGTERM), a closing terminal (SIGHUP) or Ctrl+C (SIGINT): after
// its swap each signal quits as the tray's Quit does (exit code 0, the
// window states saved, the instance's lock and socket gone, one log line
// naming the signal). With the print dialog open the quit cannot finish (the
// dialog runs a loop of its own): a second SIGTERM ends the program at once,
// and without one the program still ends by itself.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include "lib/exit_signal.hpp"
#include "platform/base/json.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::json;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/tray";
const std::string MAIN_TITLE = "Kelvara E-Invoice";
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;

class ExitSignalsTest : public ::testing::Test {
 protected:
  ExitSignalsTest() { waiter.watch_file(home.log_file()); }

  std::filesystem::path runtime_dir() const { return home.root() / "runtime"; }
  std::filesystem::path window_state_file() const { return home.app_config_dir() / ".window-state.json"; }

  // The instance's lock files and sockets in the runtime folder.
  std::vector<std::string> instance_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir())) {
      const std::string name = entry.path().filename();
      if (name.ends_with(".lock") || name.ends_with(".sock")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The main window once the swap has shown it; none when the program ends first.
  std::optional<WindowEvent> wait_for_main(Program& program) {
    std::optional<std::size_t> found;
    waiter.until(
        [&] {
          windows.refresh();
          found = windows.find([&](const WindowEvent& e) {
            return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.title == MAIN_TITLE &&
                   e.width == MAIN_WIDTH && e.height == MAIN_HEIGHT;
          });
          return found || program.ended();
        },
        {windows.fd(), program.exit_fd()}, 60s);
    if (!found) return std::nullopt;
    return windows.events()[*found];
  }

  std::size_t log_count(const std::string& line) const {
    const auto lines = read_lines(home.log_file());
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  bool wait_for_log(Program& program, const std::string& line) {
    return waiter.until([&] { return log_count(line) > 0 || program.ended(); }, {program.exit_fd()}) &&
           log_count(line) > 0;
  }
  bool wait_for_end(Program& program, std::chrono::milliseconds timeout = 60s) {
    return waiter.until([&] { return program.ended(); }, {program.exit_fd()}, timeout);
  }

  // Opens the print dialog over the main window, as Ctrl+P does.
  bool open_print_dialog(Program& program) {
    const std::string command =
        "xdotool search --onlyvisible --name '^" + MAIN_TITLE + "$' windowfocus --sync key ctrl+p";
    if (std::system(command.c_str()) != 0) return false;
    return waiter.until(
        [&] {
          windows.refresh();
          return windows.find([](const WindowEvent& e) {
                   return e.kind == WindowEvent::Kind::Mapped && e.title == "Print";
                 }).has_value() ||
                 program.ended();
        },
        {windows.fd(), program.exit_fd()}) &&
           !program.ended();
  }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
};

TEST_F(ExitSignalsTest, EachSignalToEndQuitsAsTheTraysQuitDoes) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    const std::string name = sigabbrev_np(signal);
    SCOPED_TRACE("SIG" + name);
    std::filesystem::remove(window_state_file());
    std::filesystem::remove(home.log_file());

    Program program(KELVARA_PROGRAM, home);
    const auto main = wait_for_main(program);
    ASSERT_TRUE(main) << program.standard_error();
    ASSERT_EQ(instance_files().size(), 2u) << "no lock file and socket while it runs";

    ::kill(program.pid(), signal);
    ASSERT_TRUE(wait_for_end(program)) << program.standard_error();
    EXPECT_EQ(program.exit_code(), 0) << program.standard_error();

    const auto states = platform::parse_json(read_text(window_state_file()));
    ASSERT_TRUE(states && states->contains("main")) << read_text(window_state_file());
    const json& saved = (*states)["main"];
    EXPECT_EQ(saved.value("width", 0), main->width) << saved.dump();
    EXPECT_EQ(saved.value("height", 0), main->height) << saved.dump();
    EXPECT_EQ(saved.value("x", -1), main->x) << saved.dump();
    EXPECT_EQ(saved.value("y", -1), main->y) << saved.dump();

    EXPECT_EQ(instance_files(), std::vector<std::string>{});
    EXPECT_EQ(log_count(shell::exit_signal_line("SIG" + name)), 1u) << read_text(home.log_file());
    EXPECT_NE(program.standard_error().find(shell::exit_signal_line("SIG" + name)), std::string::npos);
  }
}

TEST_F(ExitSignalsTest, ASecondSigtermWhileTheQuitCannotFinishEndsTheProgramAtOnce) {
  Program program(KELVARA_PROGRAM, home);
  ASSERT_TRUE(wait_for_main(program)) << program.standard_error();
  ASSERT_TRUE(open_print_dialog(program)) << "no print dialog\n" << program.standard_error();

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_log(program, shell::exit_signal_line("SIGTERM"))) << program.standard_error();
  // The dialog's own loop holds the quit up.
  ASSERT_FALSE(program.ended()) << program.standard_error();

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_end(program)) << program.standard_error();
  EXPECT_EQ(program.end_signal(), SIGTERM) << "exit code " << program.exit_code().value_or(-1) << "\n"
                                           << program.standard_error();
  EXPECT_EQ(log_count(shell::exit_signal_line("SIGTERM")), 1u) << read_text(home.log_file());
}

TEST_F(ExitSignalsTest, AQuitThatCannotFinishStillEndsTheProgram) {
  Program program(KELVARA_PROGRAM, home);
  ASSERT_TRUE(wait_for_main(program)) << program.standard_error();
  ASSERT_TRUE(open_print_dialog(program)) << "no print dialog\n" << program.standard_error();

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_end(program)) << "still running with the print dialog open\n" << program.standard_error();
  EXPECT_EQ(program.exit_code(), 0) << program.standard_error();
  EXPECT_NE(program.standard_error().find("the exit did not finish within 5000 ms; ending now"), std::string::npos)
      << program.standard_error();
}

}  // namespace
