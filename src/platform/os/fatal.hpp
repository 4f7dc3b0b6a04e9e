// Fatal errors ("panics"): the one routine every unrecoverable error ends in.
// A panic runs the installed hook chain on the panicking thread and then ends
// the process at once: no exit handling, no surviving thread.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace platform {

struct PanicInfo {
  std::source_location location;
  std::optional<std::string> message;  // absent when the panic carries no text
};

using PanicHook = std::function<void(const PanicInfo&)>;

// "panicked at FILE:LINE:COLUMN" and, with a message, ":\n" and the message.
std::string describe_panic(const PanicInfo& info);

// The hook in force; at start the platform's default report, which writes
// the description to the standard error stream.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());
[[noreturn]] void panic_without_message(
    std::source_location location = std::source_location::current());

// Routes std::terminate (an uncaught exception) and the fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) into the same panic path. Once
// per process; the alternate signal stack that lets a stack overflow be
// reported belongs to the calling thread.
void install_fatal_handlers();

// An alternate signal stack of the calling thread for as long as the object
// lives, so that a fatal signal on that thread, a stack overflow included,
// still ends in the panic path. Every thread the program starts holds one
// for its whole run; the stack in place before is put back when it goes.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  stack_t previous_{};
};

}  // namespace platform
