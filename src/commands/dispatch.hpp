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
#include <variant>
#include <vector>

namespace shell {

// The failure side of a command's answer: one text.
using CommandError = platform::Error;
using CommandResult = platform::Result<platform::json>;

// A command's body, run inside the command's own task on the shared run time:
// one that answers from what it does at once, or one that waits for a person
// (a dialog, a menu) as a coroutine of the run time, holding no thread meanwhile.
using ImmediateBody = std::function<CommandResult(const platform::AppHandle&, const platform::CommandCall&)>;
using WaitingBody =
    std::function<platform::Task<CommandResult>(const platform::AppHandle&, const platform::CommandCall&)>;
using CommandBody = std::variant<ImmediateBody, WaitingBody>;

// The bodies that are built, by name.
const std::map<std::string, CommandBody, std::less<>>& command_bodies();

// dispatch_command: on the main thread, only the name compare; an admitted
// command with a body runs as a task of its own and answers once.
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call);
bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call,
                      const std::map<std::string, CommandBody, std::less<>>& bodies);

// The frame of one call, as its task: body, encoding, the one answer.
platform::Task<> run_command(platform::AppHandle app, platform::CommandCall call, CommandBody body);

// main_window: window "main" or "main window not available".
platform::Result<platform::Window> main_window(const platform::AppHandle& app);

}  // namespace shell
