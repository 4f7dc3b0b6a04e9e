// The real program ended from outside, as a desktop session ends it at
// logout (SIGTERM, then at once SIGHUP), a closing terminal (SIGHUP) or
// Ctrl+C (SIGINT): after its swap each signal quits as the tray's Quit does
// (exit code 0, the window states saved, the instance's lock and socket
// gone, one log line naming the signal). A second signal of another kind
// sent with the first joins that quit; the same one twice ends the program
// at once by it. A signal the program was started with ignored (by nohup, or
// as a shell's background job) stays ignored, and the others still quit it.
// The print dialog, which runs a loop of its own, is cancelled by the quit
// and does not hold it up, nor is one opened once the quit has begun; web
// processes that do not answer do not keep the program from ending either.
// Exits that cannot finish, a main thread that is stuck, and signals during
// such an exit are tried on a program of their own
// (tests/programs/stuck_exit_signals_test.cpp).
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"

#include "lib/exit_signal.hpp"
#include "platform/base/json.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <optional>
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

const int EXIT_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

// A signal mask of /proc/PID/status ("SigIgn", "SigCgt", "SigBlk": the
// last of the process's main thread); none when the process has gone.
std::optional<std::uint64_t> signal_mask(pid_t pid, const std::string& field) {
  for (const auto& line : read_lines("/proc/" + std::to_string(pid) + "/status")) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return std::nullopt;
}
bool in_mask(std::uint64_t mask, int signal) { return ((mask >> (signal - 1)) & 1u) != 0; }

// Sends two signals so that both arrive at once, as one event sends them:
// the program (a child of the test) is held stopped while they are sent, and
// the first goes to the process, the second to its main thread, so that two
// of one kind stay two rather than counting as one. False when the program
// ended before it stopped.
bool send_together(pid_t pid, int first, int second) {
  ::kill(pid, SIGSTOP);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  if (info.si_code != CLD_STOPPED) return false;
  ::kill(pid, first);
  ::syscall(SYS_tgkill, pid, pid, second);
  ::kill(pid, SIGCONT);
  return true;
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

  // Files a write of the window states cut short would leave beside them.
  std::vector<std::string> cut_short_files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(home.app_config_dir())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(home.app_config_dir())) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".window-state.json.")) names.push_back(name);
    }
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
    // The search fails, before any key, when a window it looks at goes away
    // meanwhile (the splash, just after the swap): then it is tried again.
    int tries = 0;
    while (std::system(command.c_str()) != 0) {
      if (++tries == 5) return false;
    }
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
  // shown, no lock file or socket.
  void expect_saved_and_cleaned_up(const WindowEvent& main) {
    const auto states = platform::parse_json(read_text(window_state_file()));
    ASSERT_TRUE(states && states->contains("main")) << read_text(window_state_file());
    const json& saved = (*states)["main"];
    EXPECT_EQ(saved.value("width", 0), main.width) << saved.dump();
    EXPECT_EQ(saved.value("height", 0), main.height) << saved.dump();
    EXPECT_EQ(saved.value("x", -1), main.x) << saved.dump();
    EXPECT_EQ(saved.value("y", -1), main.y) << saved.dump();

    EXPECT_EQ(instance_files(), std::vector<std::string>{});
  }
  // And for a quit by a signal: one log line naming it, also on standard error.
  void expect_quit_done(Program& program, const WindowEvent& main, const std::string& signal) {
    expect_saved_and_cleaned_up(main);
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

// Two signals sent at once: a session's end (SIGTERM and SIGHUP, in either
// order) and a Ctrl+C that also ends the D-Bus session (SIGINT, then SIGTERM)
// are one quit, which ends as one signal's does, saving the window states
// and cutting no write short; the same signal twice (the person insisting)
// ends the program at once by that signal.
TEST_F(ExitSignalsTest, TwoSignalsAtOnceAreOneQuitUnlessBothAreTheSame) {
  struct Pair {
    int first, second;
    bool one_quit;
  };
  const Pair pairs[] = {
      {SIGTERM, SIGHUP, true}, {SIGHUP, SIGTERM, true},  {SIGINT, SIGTERM, true},
      {SIGTERM, SIGTERM, false}, {SIGINT, SIGINT, false},
  };
  for (const auto& pair : pairs) {
    const std::string first = std::string("SIG") + sigabbrev_np(pair.first);
    const std::string second = std::string("SIG") + sigabbrev_np(pair.second);
    SCOPED_TRACE(first + " with " + second);
    std::filesystem::remove(window_state_file());
    std::filesystem::remove(home.log_file());
    // What a program ended at once left behind.
    for (const auto& name : instance_files()) std::filesystem::remove(runtime_dir() / name);
    for (const auto& name : cut_short_files()) std::filesystem::remove(home.app_config_dir() / name);

    Program program(KELVARA_PROGRAM, home);
    const auto main = wait_for_main(program);
    ASSERT_TRUE(main) << program.standard_error();
    ASSERT_EQ(instance_files().size(), 2u) << "no lock file and socket while it runs";

    ASSERT_TRUE(send_together(program.pid(), pair.first, pair.second)) << program.standard_error();
    ASSERT_TRUE(wait_for_end(program)) << program.standard_error();
    if (!pair.one_quit) {
      EXPECT_EQ(program.end_signal(), pair.first) << "exit code " << program.exit_code().value_or(-1) << "\n"
                                                  << program.standard_error();
      continue;
    }
    EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                      << program.standard_error();
    expect_saved_and_cleaned_up(*main);
    EXPECT_EQ(cut_short_files(), std::vector<std::string>{});
    // One line, naming the signal that began the quit (either, as the two
    // arrive together); the other changed nothing.
    EXPECT_EQ(log_count(shell::exit_signal_line(first)) + log_count(shell::exit_signal_line(second)), 1u)
        << read_text(home.log_file());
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

// Started as a desktop starts it, by nohup (SIGHUP ignored) and as a shell
// starts a background job (SIGINT ignored): the program listens for the
// signals to end that it did not start with ignored and leaves the others
// ignored, and blocks none of them (a mask would be inherited by the
// processes it starts, the web engine's). The ignored one changes nothing;
// a SIGTERM then quits as ever.
TEST_F(ExitSignalsTest, ASignalStartedIgnoredStaysIgnoredAndATermStillQuits) {
  struct Start {
    const char* how;
    std::vector<std::string> launcher;  // execs the program with the signal ignored
    int ignored;                        // 0: none
  };
  const Start starts[] = {
      {"as a desktop starts it", {}, 0},
      {"by nohup", {"/usr/bin/nohup"}, SIGHUP},
      {"as a background job", {"/usr/bin/env", "--ignore-signal=INT"}, SIGINT},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.how);
    std::filesystem::remove(window_state_file());
    std::filesystem::remove(home.log_file());

    std::optional<Program> started;
    if (start.launcher.empty()) {
      started.emplace(KELVARA_PROGRAM, home);
    } else {
      std::vector<std::string> args(start.launcher.begin() + 1, start.launcher.end());
      args.push_back(KELVARA_PROGRAM);
      started.emplace(start.launcher.front(), home, args);
    }
    Program& program = *started;
    const auto main = wait_for_main(program);
    ASSERT_TRUE(main) << program.standard_error();

    const auto ignored = signal_mask(program.pid(), "SigIgn");
    const auto caught = signal_mask(program.pid(), "SigCgt");
    const auto blocked = signal_mask(program.pid(), "SigBlk");
    ASSERT_TRUE(ignored && caught && blocked);
    const auto web_processes = descendants_named(program.pid(), "WebKitWebProcess");
    ASSERT_FALSE(web_processes.empty()) << "no web process under " << program.pid();
    for (const int signal : EXIT_SIGNALS) {
      SCOPED_TRACE(sigabbrev_np(signal));
      EXPECT_EQ(in_mask(*ignored, signal), signal == start.ignored);
      EXPECT_EQ(in_mask(*caught, signal), signal != start.ignored);
      EXPECT_FALSE(in_mask(*blocked, signal));
      // The engine sets its processes' actions itself; no mask of the
      // program's reaches them.
      for (const pid_t web : web_processes) {
        const auto web_blocked = signal_mask(web, "SigBlk");
        if (web_blocked) {
          EXPECT_FALSE(in_mask(*web_blocked, signal)) << "web process " << web;
        }
      }
    }

    // Dropped at once by the kernel, as the action is "ignore": nothing to wait for.
    if (start.ignored != 0) ::kill(program.pid(), start.ignored);
    ::kill(program.pid(), SIGTERM);
    ASSERT_TRUE(wait_for_end(program)) << program.standard_error();
    EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                      << program.standard_error();
    expect_quit_done(program, *main, "SIGTERM");
    if (start.ignored != 0) {
      const std::string name = std::string("SIG") + sigabbrev_np(start.ignored);
      EXPECT_EQ(log_count(shell::exit_signal_line(name)), 0u) << read_text(home.log_file());
    }
  }
}

// A print asked for just as a quit begins, once the exit has begun and
// before the quit reaches the event loop (asked from the main thread by the
// test configuration's hook, which fixes that order): no print dialog opens
// to hold the quit up, which finishes by itself (no time limit's line, exit
// code 0) and saves what it saves.
TEST_F(ExitSignalsTest, APrintAskedForAsTheQuitBeginsDoesNotHoldItUp) {
  std::optional<Program> started;
  {
    const test::ScopedEnv hook("KELVARA_TEST_PRINT_AT_EXIT_SIGNAL", "1");
    started.emplace(KELVARA_PROGRAM, home);
  }
  Program& program = *started;
  const auto main = wait_for_main(program);
  ASSERT_TRUE(main) << program.standard_error();
  ASSERT_EQ(instance_files().size(), 2u) << "no lock file and socket while it runs";

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(wait_for_end(program, END_PATIENCE)) << program.standard_error();
  EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                    << program.standard_error();
  EXPECT_EQ(program.standard_error().find(TIME_LIMIT_LINE), std::string::npos) << program.standard_error();
  // The plug-ins' exit steps ran: the state saved, the lock and socket gone.
  expect_quit_done(program, *main, "SIGTERM");
}

}  // namespace
