// End-to-end test pieces: the real program of the test build as a child
// process, with a home of its own (HOME and the XDG folders), its log file
// and standard error read back, and waits that wake on what they wait for
// (a write to a watched file, a readable descriptor such as the display
// connection, the child's end) instead of sleeping.
#pragma once

#include "support/e2e_standin.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace test::e2e {

// A fresh folder with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
// and XDG_RUNTIME_DIR (0700) below it; removed with the object. Two programs
// started on one home share its single-instance lock.
class ProgramHome {
 public:
  ProgramHome();
  ~ProgramHome();
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The application's folders, named by APP_IDENTIFIER.
  std::filesystem::path app_config_dir() const;
  std::filesystem::path app_data_dir() const;
  std::filesystem::path log_file() const { return app_config_dir() / "qv-desktop.log"; }
  std::filesystem::path last_session_file() const { return app_data_dir() / "last-session.txt"; }
  // The variables above, as NAME=VALUE.
  std::vector<std::string> environment() const;

 private:
  std::filesystem::path root_;
};

// The lines of a text file (without their line feeds); none when it is missing.
std::vector<std::string> read_lines(const std::filesystem::path& file);
// The whole file; empty when it is missing.
std::string read_text(const std::filesystem::path& file);

// The process and every descendant of it (from /proc), the process first.
std::vector<pid_t> process_tree(pid_t root);

// A program (the test build's: KELVARA_PROGRAM) started on a home, with the
// test's own environment otherwise, so the display and the session bus are
// the test's; in a process group of its own, with SIGTERM, SIGHUP and SIGINT
// at their default actions and no signal blocked. Its standard error goes to a
// file of its own. Stopped (SIGTERM, then SIGKILL) and reaped when the object goes; its descendants (WebKit's
// processes) are then waited for too, so that none of them still writes to
// the home afterwards.
class Program {
 public:
  Program(const std::string& path, const ProgramHome& home, std::vector<std::string> args = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Readable once the process has ended (for a wait).
  int exit_fd() const { return pidfd_.get(); }
  // Reaps the process if it has ended: true then.
  bool ended();
  // The exit code once ended; none while it runs or after a death by signal.
  std::optional<int> exit_code();
  // The signal that ended it; none while it runs or after an exit.
  std::optional<int> end_signal();
  // Ends the process, reaps it and waits for its descendants to end.
  void stop();
  std::string standard_error() const { return read_text(stderr_file_); }
  const std::filesystem::path& standard_error_file() const { return stderr_file_; }

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  std::optional<int> status_;
  std::filesystem::path stderr_file_;
};

// Wakes on writes to the watched files (which may not exist yet) and on the
// given descriptors; `until` re-checks its condition at each wake. The
// condition consumes what made a descriptor readable (the display's events,
// say); a descriptor that stays readable, like an ended child's, belongs in
// a wait whose condition then holds.
class Waiter {
 public:
  Waiter();
  // Watches the file's folder for writes, creations and renames into it; the
  // folder is created when missing.
  void watch_file(const std::filesystem::path& file);
  // Runs `done` now and after every wake until it holds; false when the
  // timeout passes first.
  bool until(const std::function<bool()>& done, std::initializer_list<int> fds = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  UniqueFd inotify_;
};

}  // namespace test::e2e
