// The fatal ends of the process, each in a death-test child: panics, uncaught
// exceptions and fatal signals run the hooks once and end the process by
// SIGABRT. Each test points TMPDIR at a folder of its own for the panic log.
#include "lib/panic_log.hpp"
#include "support/memory_app.hpp"

#include "support/files.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::KilledBySignal;

namespace {

using test::read_file;

// Counts non-overlapping occurrences by resuming each search after the previous match. For
// example, "aaa" with "aa" gives 1.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Writes directly to the stderr descriptor, with no buffering, so the text is out before the
// process aborts. The result of write is discarded on purpose.
void write_stderr(const std::string& text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

// A crash in a child leaves no core file behind.
void no_core_file() {
  // Sets both the soft and the hard core-file size limits to zero.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// Runs body on a new thread that has the given pthread name, then joins it. The reference captures
// stay valid because join waits for the thread to finish.
void on_named_thread(const char* name, const std::function<void()>& body) {
  std::thread([&] {
    pthread_setname_np(pthread_self(), name);
    body();
  }).join();
}

// Calls `body` where an exception cannot reach the test's own handlers.
void without_handlers(void (*body)()) noexcept { body(); }

// Depth counts up from 0 and never equals −1, so the recursion ends only when the stack overflows.
// Each frame holds a 4 KiB volatile array, and the addition after the call keeps the call from
// being turned into a loop.
volatile int overflow_stop_depth = -1;
int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == overflow_stop_depth) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

// The faults are undefined behaviour on purpose; the sanitizer build must let them happen.
[[gnu::no_sanitize("undefined")]] void fault_sigsegv() {
  // The pointer is itself volatile, so the compiler cannot assume it is null and must perform the
  // store.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

void fault_sigbus() {
  // A mapping beyond the end of an empty file.
  char path[] = "/tmp/fatal-test-sigbus-XXXXXX";
  // The descriptor keeps the unlinked file open. Because the file is empty, reading the first byte
  // of the mapped page raises SIGBUS.
  int fd = ::mkstemp(path);
  ::unlink(path);
  auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  (void)page[0];
}

[[gnu::no_sanitize("undefined")]] void fault_sigfpe() {
  // Volatile operands force the division to happen at run time.
  volatile int one = 1;
  volatile int zero = 0;
  volatile int quotient = one / zero;
  (void)quotient;
}

// Gives each test its own new temporary folder and points TMPDIR at it while the test runs, so the
// panic log goes there. TearDown restores TMPDIR before deleting the folder.
class FatalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so after the call `pattern` is the path of the folder
    // it created.
    std::string pattern = (fs::temp_directory_path() / "fatal-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    tmpdir_.emplace("TMPDIR", tmp_.string());
  }
  void TearDown() override {
    tmpdir_.reset();
    fs::remove_all(tmp_);
  }

  std::string panic_log() const { return read_file(tmp_ / "kelvara-einvoice-desktop-panic.log"); }

  fs::path tmp_;
  std::optional<test::ScopedEnv> tmpdir_;
};

// Each case ends the process in a different way inside a child that has installed the shell's
// panic hook. The parent then checks that stderr matches the case's pattern and that the log holds
// exactly one PANIC entry. That entry must start with an epoch tag and contain the case's text.
TEST_F(FatalTest, EveryFatalEndLeavesOneEntryAndTheDefaultReport) {
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string report;  // a pattern of the standard error stream
    std::string entry;   // what the one panic-log entry says after its location
  };
  const Case cases[] = {
      {"panic",
       [] { platform::panic("boom"); },
       "^thread 'main' panicked at [^\n]*fatal_test.cpp:[0-9]+:[0-9]+:\nboom\n$",
       ":\nboom\n"},
      {"panic without message",
       [] { platform::panic_without_message(); },
       "^thread 'main' panicked at [^\n]*fatal_test.cpp:[0-9]+:[0-9]+\n$",
       "fatal_test.cpp:"},
      {"uncaught exception on a named thread",
       [] { on_named_thread("worker", [] { throw std::runtime_error("boom"); }); },
       "^thread 'worker' panicked at [^\n]*fatal.cpp:[0-9]+:[0-9]+:\nuncaught exception: boom\n$",
       ":\nuncaught exception: boom\n"},
      {"uncaught exception of another type",
       [] { without_handlers([] { throw 42; }); },
       "^thread 'main' panicked at [^\n]*:\nuncaught exception of type int\n$",
       ":\nuncaught exception of type int\n"},
      {"invalid memory access",
       fault_sigsegv,
       "^thread 'main' panicked at [^\n]*fatal.cpp:[0-9]+:[0-9]+:\nfatal signal SIGSEGV \\(invalid memory access\\) at address 0x0\n$",
       ":\nfatal signal SIGSEGV (invalid memory access) at address 0x0\n"},
      {"stack overflow",
       [] { overflow_stack(0); },
       "^thread 'main' panicked at [^\n]*:\nfatal signal SIGSEGV \\(invalid memory access\\) at address 0x[0-9a-f]+\n$",
       ":\nfatal signal SIGSEGV (invalid memory access) at address 0x"},
      {"stack overflow on a run-time worker",
       [] {
         // The overflow happens on the runtime's single worker thread. The main thread sleeps so
         // that the process ends through the worker's fault, and the report names the worker
         // '<unnamed>'.
         platform::ThreadPoolRuntime runtime(1);
         runtime.spawn([]() -> platform::Task<> {
           overflow_stack(0);
           co_return;
         }());
         std::this_thread::sleep_for(std::chrono::minutes(1));
       },
       "^thread '<unnamed>' panicked at [^\n]*:\nfatal signal SIGSEGV \\(invalid memory access\\) at address 0x[0-9a-f]+\n$",
       ":\nfatal signal SIGSEGV (invalid memory access) at address 0x"},
      {"bus error", fault_sigbus, "\nfatal signal SIGBUS \\(bus error\\) at address 0x[0-9a-f]+\n$",
       ":\nfatal signal SIGBUS (bus error) at address 0x"},
      {"division by zero", fault_sigfpe, "\nfatal signal SIGFPE \\(arithmetic error\\) at address 0x[0-9a-f]+\n$",
       ":\nfatal signal SIGFPE (arithmetic error) at address 0x"},
      {"illegal instruction", [] { __builtin_trap(); },
       "\nfatal signal SIGILL \\(illegal instruction\\) at address 0x[0-9a-f]+\n$",
       ":\nfatal signal SIGILL (illegal instruction) at address 0x"},
      {"abort from a library", [] { std::abort(); }, "^thread 'main' panicked at [^\n]*:\nfatal signal SIGABRT \\(abort\\)\n$",
       ":\nfatal signal SIGABRT (abort)\n"},
      {"setup error",
       [] {
         // A setup step that returns an error; according to this case's expected report,
         // run_return then ends the process with SIGABRT and a "Failed to setup app" message.
         auto app = test::make_memory_app(test::minimal_context(), [](platform::Builder& b) {
           b.setup([](const platform::AppHandle&) -> platform::Result<void> { return platform::make_error("no window"); });
         });
         (void)app.app->run_return();
       },
       "\nFailed to setup app: no window\n$", ":\nFailed to setup app: no window\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's log is removed so the checks below see only this run. EXPECT_EXIT runs
    // the block in a child, and the parent reads the file afterwards.
    fs::remove(tmp_ / "kelvara-einvoice-desktop-panic.log");
    EXPECT_EXIT(
        {
          no_core_file();
          shell::install_panic_hook();
          c.end();
        },
        KilledBySignal(SIGABRT), c.report);
    const std::string log = panic_log();
    // Exactly one entry means the hook ran once, whether the end came from a panic, an exception
    // or a signal.
    EXPECT_EQ(count_of(log, "] PANIC: panicked at "), 1u) << log;
    EXPECT_EQ(log.rfind("[epoch ", 0), 0u) << log;
    EXPECT_NE(log.find(c.entry), std::string::npos) << log;
  }
}

// With no shell hook installed, the default report still names the thread: its pthread name, or
// '<unnamed>' when the name is empty or was never set. No log file is written, which the check
// after the loop confirms.
TEST_F(FatalTest, DefaultReportNamesThePanickingThread) {
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string report;
  };
  auto panic_here = [] { platform::panic("boom"); };
  const Case cases[] = {
      {"main thread", panic_here, "^thread 'main' panicked at "},
      {"named thread", [&] { on_named_thread("connectivity", panic_here); }, "^thread 'connectivity' panicked at "},
      {"thread named with nothing", [&] { on_named_thread("", panic_here); }, "^thread '<unnamed>' panicked at "},
      {"thread never named", [&] { std::thread(panic_here).join(); }, "^thread '<unnamed>' panicked at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          no_core_file();
          c.end();
        },
        KilledBySignal(SIGABRT), c.report);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "kelvara-einvoice-desktop-panic.log")) << "only the shell's hook writes the log";
}

TEST_F(FatalTest, PanicRunsNoExitHandling) {
  // Static so the atexit callback, which captures nothing, can still reach it.
  static fs::path marker;
  marker = tmp_ / "atexit-ran";
  EXPECT_EXIT(
      {
        no_core_file();
        std::atexit([] { std::ofstream(marker) << "ran"; });
        platform::panic("stop");
      },
      KilledBySignal(SIGABRT), "stop");
  // The panic ends the process with SIGABRT without running atexit handlers, so the marker file
  // never appears.
  EXPECT_FALSE(fs::exists(marker));
}

// A hook that panics, throws or faults must not enter the hook again. Every case ends with the
// same single message on stderr and with SIGABRT.
TEST_F(FatalTest, HookThatFailsEndsTheProcessWithoutRecursing) {
  struct Case {
    const char* name;
    platform::PanicHook hook;
  };
  const Case cases[] = {
      {"panics", [](const platform::PanicInfo&) { platform::panic("again"); }},
      {"throws", [](const platform::PanicInfo&) { throw std::runtime_error("again"); }},
      {"faults", [](const platform::PanicInfo&) { fault_sigsegv(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          no_core_file();
          platform::install_fatal_handlers();
          platform::set_panic_hook(c.hook);
          platform::panic("first");
        },
        KilledBySignal(SIGABRT), "^thread panicked while processing a panic; ending the process\n$");
  }
}

TEST_F(FatalTest, PanicOnAnotherThreadDuringAPanicIsNotBlocked) {
  // The first panic's hook waits, with a generous bound, for the second
  // panic to reach its own hook; the second one reports and ends the process.
  EXPECT_EXIT(
      {
        no_core_file();
        std::mutex mutex;
        std::condition_variable second_entered;
        int entered = 0;
        platform::set_panic_hook([&](const platform::PanicInfo& info) {
          // The first panic's hook holds the mutex until wait_for releases it, which lets the
          // second thread's hook get in and raise the count to 2. That hook writes its line and
          // returns, and the second panic ends the process while the first is still waiting, so
          // stderr holds only that line.
          std::unique_lock lock(mutex);
          if (++entered == 2) {
            write_stderr("second panic ran its hook: " + *info.message + "\n");
            return;
          }
          std::thread([] { platform::panic("second"); }).detach();
          second_entered.wait_for(lock, std::chrono::seconds(30), [&] { return entered == 2; });
        });
        platform::panic("first");
      },
      KilledBySignal(SIGABRT), "^second panic ran its hook: second\n$");
}

// take_panic_hook hands back the hook in force at start, the default report, so calling it prints
// the default text for "reported". The replacement set afterwards handles the final panic and
// prints "replaced".
TEST_F(FatalTest, HookInForceAtStartIsTheDefaultReport) {
  EXPECT_EXIT(
      {
        no_core_file();
        platform::PanicHook original = platform::take_panic_hook();
        platform::set_panic_hook([](const platform::PanicInfo&) { write_stderr("replaced\n"); });
        original(platform::PanicInfo{std::source_location::current(), "reported"});
        platform::panic("last");
      },
      KilledBySignal(SIGABRT), "^thread 'main' panicked at [^\n]*:\nreported\nreplaced\n$");
}

}  // namespace
