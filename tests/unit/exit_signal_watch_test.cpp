// The watch of the signals to end, on real signals of the test's process: a
// signal is heard on the watch's own thread while the thread that made the
// watch waits; one the process had ignored stays ignored and unheard; when
// the watch goes each signal has the action it had before.
#include "platform/os/exit_signal_watch.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::os::ExitSignalWatch;
using namespace std::chrono_literals;

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> signals;
  std::vector<std::thread::id> threads;

  void add(int signal) {
    std::lock_guard lock(mutex);
    signals.push_back(signal);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  }
  // The signals heard once `count` have been (a guard against a hang, not a limit on speed).
  std::vector<int> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 30s, [&] { return signals.size() >= count; });
    return signals;
  }
};

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(signal, &action, nullptr), 0);
}

void (*action_of(int signal))(int) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

std::string name_of(void (*handler)(int)) {
  if (handler == SIG_DFL) return "default";
  if (handler == SIG_IGN) return "ignored";
  return "a handler";
}

// For each signal, with the others at their default actions: started with
// it at its default action or ignored. A signal that is heard comes before
// the SIGTERM raised after it (the pipe keeps their order), so one that was
// ignored and still heard would show.
TEST(ExitSignalWatch, HearsEachSignalOnItsOwnThreadAndLeavesAnIgnoredOneAlone) {
  for (const int signal : {SIGHUP, SIGINT}) {
    for (auto* start : {SIG_DFL, SIG_IGN}) {
      SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " " + name_of(start));
      for (const int other : ExitSignalWatch::SIGNALS) set_action(other, SIG_DFL);
      set_action(signal, start);
      Heard heard;
      {
        const ExitSignalWatch watch([&](int number) { heard.add(number); });
        EXPECT_EQ(watch.listens(signal), start == SIG_DFL);
        EXPECT_TRUE(watch.listens(SIGTERM));
        EXPECT_EQ(name_of(action_of(signal)), start == SIG_DFL ? "a handler" : "ignored");

        ASSERT_EQ(::raise(signal), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        const std::vector<int> expected =
            start == SIG_DFL ? std::vector<int>{signal, SIGTERM} : std::vector<int>{SIGTERM};
        EXPECT_EQ(heard.wait_for(expected.size()), expected);
        for (const auto& thread : heard.threads) EXPECT_NE(thread, std::this_thread::get_id());
      }
      EXPECT_EQ(name_of(action_of(signal)), name_of(start));
      EXPECT_EQ(name_of(action_of(SIGTERM)), "default");
    }
  }
  for (const int other : ExitSignalWatch::SIGNALS) set_action(other, SIG_DFL);
}

}  // namespace
