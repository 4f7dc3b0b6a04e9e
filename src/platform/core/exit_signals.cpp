// Requests to end the process from outside: the signals a desktop session
// sends at logout and shutdown (SIGTERM), a closing terminal (SIGHUP) and
// Ctrl+C (SIGINT). The backend hears them on a thread of its own, so a main
// thread that is held up cannot hold them: the first one begins the exit a
// Quit begins, so what is saved on exit is saved, and its time limit starts
// at once; a main thread that never comes to the exit ends with the limit.
#include "platform/core/app_core.hpp"

#include "platform/os/process_end.hpp"

namespace platform {

void AppCore::on_exit_signal(int signal) {
  // Asked again once an exit has begun: whoever asks means it.
  if (exiting.exchange(true)) os::end_by_signal(signal);
  if (exit_within_patience.load()) os::end_after(EXIT_PATIENCE, 0);
  auto self = shared_from_this();
  auto begin = [self, name = os::signal_name(signal)] {
    AppHandle app = self->handle();
    for (auto& handler : self->exit_signal_handlers) handler(app, name);
    self->exit(0);
  };
  if (on_main()) return begin();
  // No loop left to run the exit: end as if nothing had been listening.
  if (!post(std::move(begin))) os::end_by_signal(signal);
}

}  // namespace platform
