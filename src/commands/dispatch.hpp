// The page commands: dispatch by name, the command frame and its arguments.
#pragma once

#include "platform/app.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The failure side of a command's answer: one text.
using CommandError = platform::Error;
using CommandResult = platform::Result<platform::json>;

// A command's body, run inside the command's own task on the shared run time.
using CommandBody = std::function<CommandResult(const platform::AppHandle&, const platform::CommandCall&)>;

// The bodies that are built, by name.
const std::map<std::string, CommandBody, std::less<>>& command_bodies();

// dispatch_command: on the main thread, only the name compare; an admitted
// command with a body runs as a task of its own and answers once.
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call);
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call,
                      const std::map<std::string, CommandBody, std::less<>>& bodies);

// Runs the frame of one call synchronously: body, encoding, the one answer.
void run_command(const platform::AppHandle& app, const platform::CommandCall& call, const CommandBody& body);

// main_window: window "main" or "main window not available".
platform::Result<platform::Window> main_window(const platform::AppHandle& app);

// read_command_arg: one named argument, typed.
platform::Result<std::string> read_string_arg(const platform::CommandCall& call, std::string_view key);
platform::Result<bool> read_bool_arg(const platform::CommandCall& call, std::string_view key);
// An array of integers 0 to 255, of any length.
platform::Result<std::vector<std::uint8_t>> read_bytes_arg(const platform::CommandCall& call, std::string_view key);
// Optional: absent or null gives no value; otherwise a signed 64-bit integer.
platform::Result<std::optional<std::int64_t>> read_optional_i64_arg(const platform::CommandCall& call,
                                                                    std::string_view key);

// Argument records.
struct SavePdfArgs {
  std::string filename;
  std::vector<std::uint8_t> data;
};
struct SetBadgeArgs {
  std::optional<std::int64_t> count;
};
struct SetAutostartArgs {
  bool enabled = false;
};
platform::Result<SavePdfArgs> read_save_pdf_args(const platform::CommandCall& call);
platform::Result<SetBadgeArgs> read_set_badge_args(const platform::CommandCall& call);
platform::Result<SetAutostartArgs> read_set_autostart_args(const platform::CommandCall& call);

}  // namespace shell
