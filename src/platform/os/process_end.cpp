#include "platform/os/process_end.hpp"

#include "platform/os/fatal.hpp"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

namespace platform::os {

std::string signal_name(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbreviation;
}

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void end_after(std::chrono::milliseconds patience, int code) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  try {
    // Detached: the process ends with it or before it. The line goes out in
    // one write, past the stream locks a stuck thread may hold.
    std::thread([patience, code] {
      const ThreadSignalStack signal_stack;
      std::this_thread::sleep_for(patience);
      char line[96];
      const int n = std::snprintf(line, sizeof line, "the exit did not finish within %lld ms; ending now\n",
                                  static_cast<long long>(patience.count()));
      if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
      ::_exit(code);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the exit goes on without a time limit.
  }
}

}  // namespace platform::os
