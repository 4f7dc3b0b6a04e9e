// The page commands: dispatch by name, the command frame and its arguments.
#pragma once

#include "commands/arguments.hpp"
#include "platform/core/app.hpp"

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

}  // namespace shell
