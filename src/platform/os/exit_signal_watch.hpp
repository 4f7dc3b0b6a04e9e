// The signals by which a desktop session, a terminal or Ctrl+C asks the
// program to end (SIGTERM, SIGHUP, SIGINT), heard on a thread of the watch's
// own, so a main thread that is stuck cannot keep them from being heard.
//
// A signal the process started with ignored (nohup's SIGHUP, a shell's
// SIGINT for a background job) is left ignored. For the others a handler
// that only writes the signal's number to a pipe is installed; no signal is
// blocked, so the processes the program starts inherit no mask of its own,
// and the action each had at start is what they inherit on exec. When the
// watch goes, each signal gets back the action it had before the watch.
#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <thread>

namespace platform::os {

class ExitSignalWatch {
 public:
  // The signals watched, in this order.
  static constexpr std::array<int, 3> SIGNALS{SIGTERM, SIGHUP, SIGINT};

  // `heard` runs on the watch's thread, once for each signal that arrives
  // (signals of one kind that arrive before the first is taken may count
  // once). One watch at a time in a process.
  explicit ExitSignalWatch(std::function<void(int signal)> heard);
  // Puts each signal's action back first, then ends the thread once it has
  // handed on what had arrived by then.
  ~ExitSignalWatch();
  ExitSignalWatch(const ExitSignalWatch&) = delete;
  ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

  // Whether the watch listens for the signal (false for one the process
  // started with ignored, and for all when it has no thread).
  bool listens(int signal) const;

 private:
  void run();

  std::function<void(int)> heard_;
  std::array<struct sigaction, SIGNALS.size()> before_{};
  std::array<bool, SIGNALS.size()> installed_{};
  std::thread thread_;
};

}  // namespace platform::os
