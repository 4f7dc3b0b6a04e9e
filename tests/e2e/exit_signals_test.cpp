// The real program ended from outside, as a desktop session ends it at
// logout (SIGTERM), a closing terminal (SIGHUP) or Ctrl+C (SIGINT): after
// its swap each signal quits as the tray's Quit does (exit code 0, the
// window states saved, the instance's lock and socket gone, one log line
// naming the signal). The print dialog, which runs a loop of its own, is
// cancelled by the quit and does not hold it up; web processes that do not
// answer do not keep the program from ending either. Exits that cannot
// finish, and a second signal during one, are tried on a program of their
// own (tests/programs/stuck_exit_signals_test.cpp).
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include "lib/exit_signal.hpp"
#include "platform/base/json.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
const std::string TIME_LIMIT_LINE = "the exit did not finish within 5000 ms; ending now";
// A guard against a hang, well past the exit's time limit; not a limit on speed.
constexpr auto END_PATIENCE = 30s;

// The processes below `root` whose program is named `name`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::vector<pid_t> found;
  for (const pid_t pid : process_tree(root)) {
    if (pid == root) continue;
    const std::string command_line = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string program = command_line.substr(0, command_line.find('\0'));
    if (std::filesystem::path(program).filename() == name) found.push_back(pid);
  }
  return found;
}

// Processes held stopped (SIGSTOP) while the object lives; killed when it
// goes, and waited for. Known by pidfd, so a signal never reaches another
// process that took over a number.
class StoppedProcesses {
  static constexpr int KILL_PATIENCE_MS = 30'000;

 public:
  explicit StoppedProcesses(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
      UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
      if (fd.get() < 0) continue;
      if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGSTOP, nullptr, 0) == 0) fds_.push_back(std::move(fd));
    }
  }
  ~StoppedProcesses() {
    for (const auto& fd : fds_) {
      ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
      ::syscall(SYS_pidfd_send_signal, fd.get(), SIGCONT, nullptr, 0);
    }
    for (const auto& fd : fds_) {
      pollfd ended{fd.get(), POLLIN, 0};
      while (::poll(&ended, 1, KILL_PATIENCE_MS) < 0 && errno == EINTR) {
      }
    }
  }
  StoppedProcesses(const StoppedProcesses&) = delete;
  StoppedProcesses& operator=(const StoppedProcesses&) = delete;
  bool empty() const { return fds_.empty(); }

 private:
  std::vector<UniqueFd> fds_;
};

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

  // What a finished quit leaves: the main window's state saved as it was
  // shown, no lock file or socket, one log line naming the signal, also on
  // standard error.
  void expect_quit_done(Program& program, const WindowEvent& main, const std::string& signal) {
    const auto states = platform::parse_json(read_text(window_state_file()));
    ASSERT_TRUE(states && states->contains("main")) << read_text(window_state_file());
    const json& saved = (*states)["main"];
    EXPECT_EQ(saved.value("width", 0), main.width) << saved.dump();
    EXPECT_EQ(saved.value("height", 0), main.height) << saved.dump();
    EXPECT_EQ(saved.value("x", -1), main.x) << saved.dump();
    EXPECT_EQ(saved.value("y", -1), main.y) << saved.dump();

    EXPECT_EQ(instance_files(), std::vector<std::string>{});
    EXPECT_EQ(log_count(shell::exit_signal_line(signal)), 1u) << read_text(home.log_file());
    EXPECT_NE(program.standard_error().find(shell::exit_signal_line(signal)), std::string::npos);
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

    expect_quit_done(program, *main, "SIG" + name);
  }
}

TEST_F(ExitSignalsTest, ASigtermWithThePrintDialogOpenQuitsCleanly) {
  Program program(KELVARA_PROGRAM, home);
  const auto main = wait_for_main(program);
  ASSERT_TRUE(main) << program.standard_error();
  ASSERT_TRUE(open_print_dialog(program)) << "no print dialog\n" << program.standard_error();

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_end(program, END_PATIENCE)) << "still running with the print dialog open\n"
                                                   << program.standard_error();
  EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                    << program.standard_error();
  // Ended by the quit itself, not by its time limit.
  EXPECT_EQ(program.standard_error().find(TIME_LIMIT_LINE), std::string::npos) << program.standard_error();
  expect_quit_done(program, *main, "SIGTERM");
}

TEST_F(ExitSignalsTest, AQuitWhileTheWebProcessesDoNotAnswerStillEndsTheProgram) {
  Program program(KELVARA_PROGRAM, home);
  const auto main = wait_for_main(program);
  ASSERT_TRUE(main) << program.standard_error();
  StoppedProcesses web_processes(descendants_named(program.pid(), "WebKitWebProcess"));
  ASSERT_FALSE(web_processes.empty()) << "no web process under " << program.pid();

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_end(program, END_PATIENCE)) << "still running with its web processes stopped\n"
                                                   << program.standard_error();
  // The quit asks nothing of the pages: it finishes by itself, as without
  // the stopped processes.
  EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                    << program.standard_error();
  EXPECT_EQ(program.standard_error().find(TIME_LIMIT_LINE), std::string::npos) << program.standard_error();
  expect_quit_done(program, *main, "SIGTERM");
}

}  // namespace
