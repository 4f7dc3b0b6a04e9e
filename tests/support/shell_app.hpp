// Test applications of the shell on the in-memory backend: a private home
// for the per-user folders, the deep-link plug-in with the program's scheme,
// the shared states the program registers, and child runs for tests that
// fill the process-wide application handle of the log.
#pragma once

#include "support/memory_app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh temporary folder for the
// object's lifetime; the folder is removed at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The application's roaming and local data folders (minimal_context's identifier).
  std::filesystem::path roaming_dir() const;
  std::filesystem::path local_dir() const;
  std::filesystem::path log_path() const { return roaming_dir() / "qv-desktop.log"; }
  // The log file's lines; none when there is no file.
  std::vector<std::string> log_lines() const;

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_config_;
  std::optional<std::string> old_data_;
};

std::optional<std::string> read_text(const std::filesystem::path& path);
// Creates the missing folders, then writes the whole file.
void write_text(const std::filesystem::path& path, std::string_view text);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

struct ShellAppOptions {
  // The process's arguments, program path first.
  std::vector<std::string> args = {"/usr/bin/kelvara-einvoice-desktop"};
  bool zoom_state = true;
  bool network_state = true;
  bool pending_deep_link = true;
  // The global-shortcut and launch-at-login plug-ins, which setup needs.
  bool setup_plugins = true;
  // Runs after the defaults: more plug-ins, states or the setup routine.
  std::function<void(platform::Builder&)> configure;
};

// minimal_context with the program's deep-link settings and a default window icon.
platform::AppContext shell_context();

// The deep-link plug-in and the shared states, as the program registers them.
MemoryApp make_shell_app(const ShellAppOptions& options = {});

// Runs `body` in a forked child that must end with exit code 0; what the
// child leaves in files is what the test checks afterwards.
inline void in_child(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        body();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// For a child that is meant to die: no core file is left behind.
void no_core_file();

}  // namespace test
