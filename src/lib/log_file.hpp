// The shell's log: one plain text file of lines in the application's roaming
// data folder, appended to by every module, best effort and silent.
#pragma once

#include "platform/core/app.hpp"

#include <atomic>
#include <string_view>

namespace shell {

// A process-wide cell filled once and never emptied. A read on any thread
// finds it empty (also while it is being filled) or holding the complete
// handle, without waiting.
class AppHandleCell {
 public:
  constexpr AppHandleCell() = default;
  AppHandleCell(const AppHandleCell&) = delete;
  AppHandleCell& operator=(const AppHandleCell&) = delete;

  // Keeps a copy of the handle; when the cell is already filled, the new
  // handle is dropped and the first stays. True when this call filled it.
  bool set(const platform::AppHandle& handle);
  // The handle, or null while the cell is empty.
  const platform::AppHandle* get() const noexcept { return handle_.load(std::memory_order_acquire); }

 private:
  // The copy is never freed: the cell lives as long as the process.
  std::atomic<const platform::AppHandle*> handle_{nullptr};
};

// Filled by setup; read by log_to_file.
extern AppHandleCell GLOBAL_APP_HANDLE;

// Appends the message and one line feed to "qv-desktop.log" in the
// application's roaming data folder. Nothing while GLOBAL_APP_HANDLE is empty;
// every error loses the line silently. Any thread.
void log_to_file(std::string_view message) noexcept;

// Writes the line and a line feed to the standard error stream; a failed
// write is ignored.
void print_stderr(std::string_view line) noexcept;

// The line to the standard error stream, then to the log file.
void print_and_log(std::string_view line) noexcept;

}  // namespace shell
