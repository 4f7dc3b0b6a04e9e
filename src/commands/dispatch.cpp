/*
 * Routes page commands. dispatch_command checks a call's name against the program's command list
 * and the body table, then hands the call to run_command as a task of its own. That task runs the
 * body, awaiting it when it waits for a person, and resolves or rejects the call's responder once.
 */
#include "commands/dispatch.hpp"

#include "config/access_data.hpp"

#include <algorithm>

namespace shell {

platform::Result<platform::Window> main_window(const platform::AppHandle& app) {
  if (auto window = app.find_window("main")) return *window;
  return platform::make_error("main window not available");
}

namespace {

void answer(const platform::CommandCall& call, const CommandResult& result) {
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(result.message());
  }
}

}  // namespace

platform::Task<> run_command(platform::AppHandle app, platform::CommandCall call, CommandBody body) {
  // Each alternative answers in its own branch: no co_await inside an expression
  // that holds other temporaries (GCC 12 destroys those twice).
  if (auto* immediate = std::get_if<ImmediateBody>(&body)) {
    answer(call, (*immediate)(app, call));
  } else {
    CommandResult result = co_await std::get<WaitingBody>(body)(app, call);
    answer(call, result);
  }
}

bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call) {
  return dispatch_command(app, call, command_bodies());
}

bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call,
                      const std::map<std::string, CommandBody, std::less<>>& bodies) {
  const auto& names = program_command_names();
  // Both checks run before the call is moved, so a false result leaves the caller's call intact
  // and unanswered.
  if (std::find(names.begin(), names.end(), call.name) == names.end()) return false;
  auto body = bodies.find(call.name);
  if (body == bodies.end()) return false;
  // The call is moved into the task, so after a true result the caller's call must not be used.
  app.spawn_task(run_command(app, std::move(call), body->second));
  return true;
}

}  // namespace shell
