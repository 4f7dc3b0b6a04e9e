#include "commands/dispatch.hpp"

#include "config/access_data.hpp"

#include <algorithm>

namespace shell {

platform::Result<platform::Window> main_window(const platform::AppHandle& app) {
  if (auto window = app.find_window("main")) return *window;
  return platform::make_error("main window not available");
}

void run_command(const platform::AppHandle& app, const platform::CommandCall& call, const CommandBody& body) {
  CommandResult result = body(app, call);
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(result.message());
  }
}

bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call) {
  return dispatch_command(app, call, command_bodies());
}

bool dispatch_command(const platform::AppHandle& app, platform::CommandCall& call,
                      const std::map<std::string, CommandBody, std::less<>>& bodies) {
  const auto& names = program_command_names();
  if (std::find(names.begin(), names.end(), call.name) == names.end()) return false;
  auto body = bodies.find(call.name);
  if (body == bodies.end()) return false;
  app.spawn_task([](platform::AppHandle task_app, platform::CommandCall task_call,
                    CommandBody task_body) -> platform::Task<> {
    run_command(task_app, task_call, task_body);
    co_return;
  }(app, std::move(call), body->second));
  return true;
}

}  // namespace shell
