#include "platform/gtk/exit_signals.hpp"

#include <glib-unix.h>

#include <csignal>

namespace platform::gtk {

ExitSignalWatch::ExitSignalWatch(std::function<void(int)> heard) : heard_(std::move(heard)) {
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    sources_[i].watch = this;
    sources_[i].signal = signals[i];
    sources_[i].id = g_unix_signal_add(signals[i], &ExitSignalWatch::on_signal, &sources_[i]);
  }
}

ExitSignalWatch::~ExitSignalWatch() {
  for (auto& source : sources_) {
    if (source.id != 0) g_source_remove(source.id);
    // GLib puts the default action back with the last source of a signal;
    // done here as well, since the watch promises it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(source.signal, &action, nullptr);
  }
}

gboolean ExitSignalWatch::on_signal(gpointer data) {
  auto* source = static_cast<Source*>(data);
  source->watch->heard_(source->signal);
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::gtk
