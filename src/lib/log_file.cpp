#include "lib/log_file.hpp"

#include "platform/os/paths.hpp"
#include "platform/os/unique_fd.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace shell {
namespace {

constexpr std::string_view LOG_FILE_NAME = "qv-desktop.log";

std::string with_line_feed(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return line;
}

}  // namespace

constinit AppHandleCell GLOBAL_APP_HANDLE;

bool AppHandleCell::set(const platform::AppHandle& handle) {
  auto copy = std::make_unique<const platform::AppHandle>(handle);
  const platform::AppHandle* expected = nullptr;
  if (!handle_.compare_exchange_strong(expected, copy.get(), std::memory_order_release, std::memory_order_relaxed)) {
    return false;
  }
  copy.release();
  return true;
}

void log_to_file(std::string_view message) noexcept {
  const platform::AppHandle* app = GLOBAL_APP_HANDLE.get();
  if (app == nullptr) return;
  try {
    auto folder = app->roaming_data_dir();
    if (!folder) return;
    (void)platform::create_private_dirs(*folder);
    const std::filesystem::path file = *folder / LOG_FILE_NAME;
    // O_NONBLOCK: a FIFO in the file's place cannot hold the caller;
    // O_NOFOLLOW: a link there does not redirect the lines. Only a regular
    // file is written to.
    platform::UniqueFd fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    // One write per line: lines of concurrent writers cannot interleave.
    const std::string line = with_line_feed(message);
    (void)!::write(fd.get(), line.data(), line.size());
  } catch (...) {
    // Out of memory: the line is lost like on any other failure.
  }
}

void print_stderr(std::string_view line) noexcept {
  try {
    const std::string text = with_line_feed(line);
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  } catch (...) {
    // Out of memory: best effort, like a failed write.
  }
}

void print_and_log(std::string_view line) noexcept {
  print_stderr(line);
  log_to_file(line);
}

}  // namespace shell
