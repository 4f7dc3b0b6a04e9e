// The panic path.
//
// How a panic ends, and what is safe where:
// - The hooks run on the panicking thread with no lock held (the hook lock is
//   held only to copy a reference to the hook), so panics on two threads at
//   once each run their hooks, and the first to finish ends the process.
// - The end is abort() with SIGABRT reset to its default action first: no
//   exit handling, no atexit handler, no static destructor, no surviving
//   thread, and our own SIGABRT handler cannot run a second time.
// - A second panic on a thread that is already panicking (a hook that panics,
//   throws or faults) writes one fixed line with write() and ends the process
//   at once, so a faulty hook cannot recurse.
// - Fatal signals: sigaction, sigaltstack, alarm, write, abort and the
//   thread-local panicking flag are async-signal-safe. Everything after them
//   is not: the message is built in heap strings and the hooks allocate and
//   open files. After a fault inside the allocator (a corrupted heap, a lock
//   held by the faulting thread) that part may hang or fault again; it is best
//   effort. A fault in it ends in the fixed line above, and a watchdog alarm
//   ends the process by SIGALRM should it hang.
// - An alternate signal stack belongs to one thread: the one that installed
//   the handlers has one for good, every thread the program starts holds a
//   ThreadSignalStack. A stack overflow on a thread without one cannot run
//   the handler and ends by the kernel's SIGSEGV without a report.
// - A fatal signal taken while the same thread holds the hook lock (inside
//   take_panic_hook or set_panic_hook) would block on that lock.
#include "platform/os/fatal.hpp"

#include "platform/base/state.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

constexpr std::string_view NESTED_PANIC_LINE = "thread panicked while processing a panic; ending the process\n";
constexpr unsigned WATCHDOG_SECONDS = 10;
constexpr std::size_t SIGNAL_STACK_SIZE = 256 * 1024;

void write_stderr(std::string_view text) noexcept { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

// "main" for the thread that runs main(); otherwise the name the thread was
// given. A thread that was never named carries the process's name, inherited
// from its creator, and counts as unnamed.
std::string current_thread_name() {
  if (::gettid() == ::getpid()) return "main";
  std::array<char, 16> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0 || name[0] == '\0') return "<unnamed>";
  std::string_view inherited(program_invocation_short_name);
  if (std::string_view(name.data()) == inherited.substr(0, name.size() - 1)) return "<unnamed>";
  return name.data();
}

void default_report(const PanicInfo& info) {
  write_stderr("thread '" + current_thread_name() + "' " + describe_panic(info) + "\n");
}

struct HookSlot {
  std::mutex mutex;
  std::shared_ptr<const PanicHook> hook;  // null: the default report
};

// Never destroyed, so a panic during static destruction still finds it.
HookSlot& hook_slot() {
  static auto* slot = new HookSlot;
  return *slot;
}

std::shared_ptr<const PanicHook> current_hook() {
  HookSlot& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  return slot.hook;
}

thread_local bool panicking = false;

[[noreturn]] void end_process() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
  std::abort();
}

// Marks this thread as panicking; entering again means the panic path
// itself failed on this thread.
void enter_panic() noexcept {
  if (std::exchange(panicking, true)) {
    write_stderr(NESTED_PANIC_LINE);
    end_process();
  }
}

[[noreturn]] void run_hooks_and_end(const PanicInfo& info) noexcept {
  if (auto hook = current_hook()) {
    if (*hook) (*hook)(info);
  } else {
    default_report(info);
  }
  end_process();
}

std::string describe_uncaught_exception() {
  std::exception_ptr error = std::current_exception();
  if (!error) return "terminate called without an active exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("uncaught exception: ") + e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "uncaught exception of type " + (type != nullptr ? type_name(*type) : std::string("unknown"));
  }
}

[[noreturn]] void on_terminate() noexcept {
  enter_panic();
  run_hooks_and_end(PanicInfo{std::source_location::current(), describe_uncaught_exception()});
}

struct FatalSignal {
  int number;
  std::string_view name;
  std::string_view meaning;
  bool has_fault_address;
};

constexpr std::array<FatalSignal, 5> FATAL_SIGNALS{{
    {SIGSEGV, "SIGSEGV", "invalid memory access", true},
    {SIGBUS, "SIGBUS", "bus error", true},
    {SIGFPE, "SIGFPE", "arithmetic error", true},
    {SIGILL, "SIGILL", "illegal instruction", true},
    {SIGABRT, "SIGABRT", "abort", false},
}};

std::string describe_signal(int number, const siginfo_t* info) {
  for (const FatalSignal& s : FATAL_SIGNALS) {
    if (s.number != number) continue;
    std::string text = "fatal signal " + std::string(s.name) + " (" + std::string(s.meaning) + ")";
    if (s.has_fault_address && info != nullptr) {
      std::array<char, 2 * sizeof(void*)> digits{};
      auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
      auto end = std::to_chars(digits.data(), digits.data() + digits.size(), address, 16).ptr;
      text += " at address 0x" + std::string(digits.data(), end);
    }
    return text;
  }
  return "fatal signal " + std::to_string(number);
}

void on_fatal_signal(int number, siginfo_t* info, void*) {
  enter_panic();
  ::signal(SIGALRM, SIG_DFL);
  ::alarm(WATCHDOG_SECONDS);
  run_hooks_and_end(PanicInfo{std::source_location::current(), describe_signal(number, info)});
}

std::size_t signal_stack_mapping_size() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + SIGNAL_STACK_SIZE;
}

// Maps an alternate signal stack with a guard page below it and makes it the
// calling thread's; the mapping, or null when it could not be made so.
void* map_signal_stack(stack_t* previous) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* mapping = ::mmap(nullptr, page + SIGNAL_STACK_SIZE, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  ::mprotect(mapping, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = SIGNAL_STACK_SIZE;
  if (::sigaltstack(&stack, previous) != 0) {
    ::munmap(mapping, page + SIGNAL_STACK_SIZE);
    return nullptr;
  }
  return mapping;
}

// The installing thread's stack stays mapped for the life of the process:
// the kernel may switch to it at any moment, so it is never unmapped.
void install_signal_stack() { (void)map_signal_stack(nullptr); }

}  // namespace

std::string describe_panic(const PanicInfo& info) {
  std::string out = "panicked at ";
  out += info.location.file_name();
  out += ":" + std::to_string(info.location.line()) + ":" + std::to_string(info.location.column());
  if (info.message) out += ":\n" + *info.message;
  return out;
}

PanicHook take_panic_hook() {
  HookSlot& slot = hook_slot();
  std::shared_ptr<const PanicHook> taken;
  {
    std::lock_guard lock(slot.mutex);
    taken = std::exchange(slot.hook, nullptr);
  }
  return taken ? *taken : PanicHook(default_report);
}

void set_panic_hook(PanicHook hook) {
  auto fresh = std::make_shared<const PanicHook>(std::move(hook));
  HookSlot& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  // The replaced hook is released when the last panic running it is done.
  slot.hook.swap(fresh);
}

void panic(std::string message, std::source_location location) {
  enter_panic();
  run_hooks_and_end(PanicInfo{location, std::move(message)});
}

void panic_without_message(std::source_location location) {
  enter_panic();
  run_hooks_and_end(PanicInfo{location, std::nullopt});
}

ThreadSignalStack::ThreadSignalStack() {
  mapping_ = map_signal_stack(&previous_);
  if (mapping_ != nullptr) mapped_ = signal_stack_mapping_size();
}

ThreadSignalStack::~ThreadSignalStack() {
  if (mapping_ == nullptr) return;
  // Off this stack first (a handler never returns here, so none runs on it).
  stack_t restore = previous_;
  if ((restore.ss_flags & SS_DISABLE) != 0 || restore.ss_sp == nullptr) {
    restore = stack_t{};
    restore.ss_flags = SS_DISABLE;
  } else {
    restore.ss_flags = 0;
  }
  ::sigaltstack(&restore, nullptr);
  ::munmap(mapping_, mapped_);
}

void install_fatal_handlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    hook_slot();
    install_signal_stack();
    std::set_terminate(on_terminate);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& s : FATAL_SIGNALS) sigaction(s.number, &action, nullptr);
  });
}

}  // namespace platform
