#include "lib/panic_log.hpp"

#include "platform/os/unique_fd.hpp"
#include "platform/os/paths.hpp"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

constexpr std::string_view PANIC_LOG_FILE_NAME = "kelvara-einvoice-desktop-panic.log";

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t INTERVALS_1601_TO_1970 = 116'444'736'000'000'000;
constexpr std::int64_t INTERVALS_PER_SECOND = 10'000'000;
using Intervals = std::chrono::duration<std::int64_t, std::ratio<1, INTERVALS_PER_SECOND>>;

std::int64_t intervals_since_1601(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<Intervals>(time.time_since_epoch()).count() + INTERVALS_1601_TO_1970;
}

std::int64_t epoch_seconds(std::int64_t intervals) {
  if (intervals < INTERVALS_1601_TO_1970) return 0;
  return (intervals - INTERVALS_1601_TO_1970) / INTERVALS_PER_SECOND;
}

// The log sits in a folder other users may write to: only a regular file of
// our own with no other name is written to, never what a planted hard link
// points at.
bool is_own_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

void append_entry(const platform::PanicInfo& info, SystemClock clock) noexcept {
  try {
    const std::filesystem::path file = platform::temp_dir() / PANIC_LOG_FILE_NAME;
    // O_NOFOLLOW: a planted symbolic link is not followed; O_NONBLOCK: a
    // planted FIFO cannot hold the panicking thread.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd || !is_own_regular_file(fd.get())) return;
    const std::string entry = "[epoch " + std::to_string(epoch_seconds(intervals_since_1601(clock()))) +
                              "] PANIC: " + platform::describe_panic(info) + "\n";
    (void)!::write(fd.get(), entry.data(), entry.size());
  } catch (...) {
    // Out of memory: the entry is lost like on any other failure.
  }
}

}  // namespace

std::chrono::system_clock::time_point system_now() noexcept { return std::chrono::system_clock::now(); }

void write_panic_log(const platform::PanicInfo& info, const platform::PanicHook& previous, SystemClock clock) {
  append_entry(info, clock);
  if (previous) previous(info);
}

void install_panic_hook() {
  platform::set_panic_hook([previous = platform::take_panic_hook()](const platform::PanicInfo& info) {
    write_panic_log(info, previous);
  });
  platform::install_fatal_handlers();
}

}  // namespace shell
