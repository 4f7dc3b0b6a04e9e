/*
 * Reports which exit signal arrived, on standard error and in the log. In test builds where the
 * hook is wanted, it also asks the main window to print when the signal arrives.
 */
#include "lib/exit_signal.hpp"

#include "config/build_config.hpp"
#include "lib/log_file.hpp"
#include "windows/main_window.hpp"

#include <cstdlib>
#include <string_view>

namespace shell {

std::string exit_signal_line(const std::string& signal) { return "[qv-desktop] Received " + signal + " — quitting"; }

void log_exit_signal(const platform::AppHandle&, const std::string& signal) {
  print_and_log(exit_signal_line(signal));
}

bool print_at_exit_signal_wanted() {
  // A build without test hooks never reads the environment; only the exact value "1" turns the
  // hook on.
  if constexpr (!config::TEST_HOOKS) return false;
  const char* value = std::getenv("KELVARA_TEST_PRINT_AT_EXIT_SIGNAL");
  return value != nullptr && std::string_view(value) == "1";
}

void print_at_exit_signal(const platform::AppHandle& app, const std::string&) {
  if (auto main = app.find_window(std::string(MAIN_LABEL))) (void)main->print_page();
}

}  // namespace shell
