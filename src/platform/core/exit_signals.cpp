// Requests to end the process from outside: the signals a desktop session
// sends at logout and shutdown (SIGTERM), a closing terminal (SIGHUP) and
// Ctrl+C (SIGINT). The backend hears them on the main loop; the first one
// begins the exit a Quit begins, so what is saved on exit is saved.
#include "platform/core/app_core.hpp"

#include "platform/os/process_end.hpp"

namespace platform {

void AppCore::on_exit_signal(int signal) {
  // Asked again while the exit runs: whoever asks means it.
  if (exiting.load()) os::end_by_signal(signal);
  const std::string name = os::signal_name(signal);
  AppHandle app = handle();
  for (auto& handler : exit_signal_handlers) handler(app, name);
  exit(0);
}

}  // namespace platform
