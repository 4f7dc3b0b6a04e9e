// Requests to end the process from outside: the signals a desktop session
// sends at logout and shutdown (SIGTERM, then at once SIGHUP), a closing
// terminal (SIGHUP) and Ctrl+C (SIGINT; with the session's bus ending too,
// SIGTERM follows). The backend hears them on a thread of its own, so a main
// thread that is held up cannot hold them: the first one begins the exit a
// Quit begins, so what is saved on exit is saved, and its time limit starts
// at once; a main thread that never comes to the exit ends with the limit.
//
// One event often sends more than one of them, so a signal of another kind
// than those heard joins the exit under way and changes nothing; only a
// repeat of one already heard (the person insisting) ends the process at
// once. An exit a Quit began is joined the same way, under the time limit
// that Quit started, and the signal's repeat ends the process.
#include "platform/core/app_core.hpp"

#include "platform/os/process_end.hpp"

namespace platform {
namespace {

// The signal's bit in AppCore::heard_exit_signals; the watched signals are
// all below 32, any other shares the top bit.
unsigned signal_bit(int signal) { return 1u << (signal > 0 && signal < 32 ? signal : 31); }

}  // namespace

void AppCore::on_exit_signal(int signal) {
  const unsigned bit = signal_bit(signal);
  if ((heard_exit_signals.fetch_or(bit) & bit) != 0) os::end_by_signal(signal);
  // A no-op when the exit under way has started it already.
  if (exit_within_patience.load()) os::end_after(EXIT_PATIENCE, exit_code.load());
  if (exiting.exchange(true)) return;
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
