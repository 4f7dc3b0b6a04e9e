/*
 * Reports a panic and ends the process: panic and panic_without_message build a PanicInfo, and
 * run_panic copies the installed hook under a mutex, calls it outside the lock, then exits with
 * status 101. The hook starts as default_report, which writes describe_panic's text to stderr;
 * set_panic_hook replaces it, and take_panic_hook hands it back and restores the default.
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

void default_report(const PanicInfo& info) {
  std::string text = describe_panic(info) + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& hook() {
  static PanicHook h = default_report;
  return h;
}

}  // namespace

std::string describe_panic(const PanicInfo& info) {
  std::string out = "panicked at ";
  out += info.location.file_name();
  out += ":" + std::to_string(info.location.line()) + ":" + std::to_string(info.location.column());
  if (info.message) out += ":\n" + *info.message;
  return out;
}

PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex());
  PanicHook taken = std::move(hook());
  hook() = default_report;
  return taken;
}

void set_panic_hook(PanicHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

namespace {
[[noreturn]] void run_panic(const PanicInfo& info) {
  PanicHook current;
  {
    std::lock_guard lock(hook_mutex());
    // The hook is copied so that it runs without the lock held; a hook that panics or sets a hook
    // would otherwise block on the non-recursive mutex.
    current = hook();
  }
  if (current) current(info);
  std::_Exit(101);
}
}  // namespace

void panic(std::string message, std::source_location location) { run_panic(PanicInfo{location, std::move(message)}); }

void panic_without_message(std::source_location location) { run_panic(PanicInfo{location, std::nullopt}); }

void install_fatal_handlers() {}

}  // namespace platform
