#include "lib/exit_signal.hpp"

#include "lib/log_file.hpp"

namespace shell {

std::string exit_signal_line(const std::string& signal) { return "[qv-desktop] Received " + signal + " — quitting"; }

void log_exit_signal(const platform::AppHandle&, const std::string& signal) {
  print_and_log(exit_signal_line(signal));
}

}  // namespace shell
