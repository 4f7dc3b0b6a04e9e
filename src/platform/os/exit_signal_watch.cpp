#include "platform/os/exit_signal_watch.hpp"

#include "platform/os/fatal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace platform::os {
namespace {

// The pipe from the handler to the watch's thread. Made once per process and
// never closed: a handler still running on some thread as its watch goes
// never writes to a descriptor that has been closed, or reused, under it.
std::atomic<int> write_end{-1};
int read_end = -1;

// Ends the thread; no signal has the number 0.
constexpr unsigned char STOP = 0;

bool open_pipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end = fds[0];
    write_end.store(fds[1]);
  });
  return write_end.load() >= 0;
}

// Async-signal-safe: one write, errno kept. Should the pipe be full, the
// signal is dropped: many more are waiting to be taken.
extern "C" void on_exit_signal(int signal) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  const int fd = write_end.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, &number, 1);
  errno = saved;
}

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void drain_pipe() {
  unsigned char bytes[64];
  while (::read(read_end, bytes, sizeof bytes) > 0) {
  }
}

void send_stop() {
  for (;;) {
    if (::write(write_end.load(), &STOP, 1) == 1) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return;
    pollfd room{write_end.load(), POLLOUT, 0};
    (void)::poll(&room, 1, -1);
  }
}

}  // namespace

ExitSignalWatch::ExitSignalWatch(std::function<void(int)> heard) : heard_(std::move(heard)) {
  // Without a pipe or a thread the signals keep the actions they have.
  if (!open_pipe()) return;
  drain_pipe();  // what a watch before this one left behind its stop
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return;
  }
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (::sigaction(SIGNALS[i], nullptr, &before_[i]) != 0 || ignored(before_[i])) continue;
    struct sigaction action {};
    action.sa_handler = &on_exit_signal;
    sigemptyset(&action.sa_mask);
    // Calls that other threads are in go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    installed_[i] = ::sigaction(SIGNALS[i], &action, nullptr) == 0;
  }
}

ExitSignalWatch::~ExitSignalWatch() {
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (installed_[i]) ::sigaction(SIGNALS[i], &before_[i], nullptr);
  }
  if (!thread_.joinable()) return;
  send_stop();
  thread_.join();
}

bool ExitSignalWatch::listens(int signal) const {
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (SIGNALS[i] == signal) return installed_[i];
  }
  return false;
}

void ExitSignalWatch::run() {
  const ThreadSignalStack signal_stack;
  for (;;) {
    pollfd readable{read_end, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
    unsigned char bytes[16];
    const ssize_t n = ::read(read_end, bytes, sizeof bytes);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == STOP) return;
      heard_(bytes[i]);
    }
  }
}

}  // namespace platform::os
