// The signals to end against an exit that cannot finish, on a program of the
// GTK backend run by App::run (stuck_exit_program): held up after the event
// loop (a plug-in's on_exit that never returns), inside it (a loop of its
// own that never ends, as a modal dialog's), or with the main thread blocked
// for good in a call, so that it never comes to the exit at all. One SIGTERM
// still ends the program, by the exit's time limit with its code 0 and its
// line, and so does a SIGHUP after it (joining the exit, under its time
// limit); a second SIGTERM while the exit is held up ends it at once by the
// signal's default action.
#include "support/e2e_program.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;

const std::string PROGRAM = STUCK_EXIT_PROGRAM;
const std::string TIME_LIMIT_LINE = "the exit did not finish within 5000 ms; ending now";
// Guards against a hang, not limits on speed.
constexpr auto START_PATIENCE = 60s;
constexpr auto END_PATIENCE = 60s;

struct Hold {
  const char* name;
  // Whether the main thread runs the shell's part of the exit (which says
  // "heard SIGTERM"); a blocked one never does.
  bool main_thread_runs;
};
const Hold HOLDS[] = {{"on-exit", true}, {"loop", true}, {"blocked", false}};

// Whether the signal is pending for the process: sent and not yet taken by
// any of its threads. Set by kill() before it returns.
bool pending(pid_t pid, int signal) {
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("\nShdPnd:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 8), nullptr, 16);
  return (mask >> (signal - 1)) & 1u;
}

bool has_line(const std::string& text, const std::string& line) {
  std::size_t at = 0;
  while ((at = text.find(line, at)) != std::string::npos) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const std::size_t end = at + line.size();
    if (starts && (end == text.size() || text[end] == '\n')) return true;
    at = end;
  }
  return false;
}

class StuckExitSignalsTest : public ::testing::Test {
 protected:
  // The standard error files are kept at the home's root.
  StuckExitSignalsTest() { waiter.watch_file(home.root() / "program.stderr"); }

  bool wait_for_line(Program& program, const std::string& line, std::chrono::milliseconds timeout) {
    return waiter.until([&] { return has_line(program.standard_error(), line) || program.ended(); },
                        {program.exit_fd()}, timeout) &&
           has_line(program.standard_error(), line);
  }
  // Nothing tells of a signal taken: looked at again every few milliseconds.
  // False should the program end first.
  static bool wait_until_taken(Program& program, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + START_PATIENCE;
    while (pending(program.pid(), signal)) {
      if (program.ended() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return !program.ended();
  }
  bool wait_for_end(Program& program) {
    return waiter.until([&] { return program.ended(); }, {program.exit_fd()}, END_PATIENCE);
  }

  ProgramHome home;
  Waiter waiter;
};

TEST_F(StuckExitSignalsTest, OneSigtermEndsTheProgramWithinTheExitsTimeLimit) {
  for (const bool then_sighup : {false, true}) {
    for (const auto& hold : HOLDS) {
      SCOPED_TRACE(std::string(hold.name) + (then_sighup ? ", a SIGHUP after the SIGTERM" : ""));
      Program program(PROGRAM, home, {hold.name});
      ASSERT_TRUE(wait_for_line(program, "ready", START_PATIENCE)) << program.standard_error();

      ::kill(program.pid(), SIGTERM);
      ASSERT_TRUE(wait_for_line(program, "held", START_PATIENCE)) << program.standard_error();
      if (then_sighup) {
        ASSERT_TRUE(wait_until_taken(program, SIGTERM)) << program.standard_error();
        ::kill(program.pid(), SIGHUP);
      }
      ASSERT_TRUE(wait_for_end(program)) << "still running with its exit held up\n" << program.standard_error();
      EXPECT_EQ(program.exit_code(), 0) << "signal " << program.end_signal().value_or(0) << "\n"
                                        << program.standard_error();
      EXPECT_EQ(has_line(program.standard_error(), "heard SIGTERM"), hold.main_thread_runs)
          << program.standard_error();
      EXPECT_FALSE(has_line(program.standard_error(), "heard SIGHUP")) << program.standard_error();
      EXPECT_TRUE(has_line(program.standard_error(), TIME_LIMIT_LINE)) << program.standard_error();
    }
  }
}

TEST_F(StuckExitSignalsTest, ASecondSigtermWhileTheExitIsHeldUpEndsTheProgramAtOnce) {
  for (const auto& hold : HOLDS) {
    SCOPED_TRACE(hold.name);
    Program program(PROGRAM, home, {hold.name});
    ASSERT_TRUE(wait_for_line(program, "ready", START_PATIENCE)) << program.standard_error();

    ::kill(program.pid(), SIGTERM);
    ASSERT_TRUE(wait_for_line(program, "held", START_PATIENCE)) << program.standard_error();
    // Taken before the second is sent, which would otherwise count as one with it.
    ASSERT_TRUE(wait_until_taken(program, SIGTERM)) << program.standard_error();
    ::kill(program.pid(), SIGTERM);
    ASSERT_TRUE(wait_for_end(program)) << program.standard_error();
    EXPECT_EQ(program.end_signal(), SIGTERM) << "exit code " << program.exit_code().value_or(-1) << "\n"
                                             << program.standard_error();
    // Ended before the time limit could end it.
    EXPECT_FALSE(has_line(program.standard_error(), TIME_LIMIT_LINE)) << program.standard_error();
  }
}

}  // namespace
