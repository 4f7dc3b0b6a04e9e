// Building the application (backend, plug-ins, states, handlers) and
// running its event loop.
#pragma once

#include "platform/core/plugin.hpp"

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------- builder, app

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // run_app: runs the event loop (setup first, once) and, when the loop
  // ends, the exit handling; then ends the process with the exit code. An
  // exit that has not finished EXIT_PATIENCE after it was asked for ends the
  // process with its code all the same.
  [[noreturn]] void run();
  // The same, returning the exit code instead of ending the process.
  int run_return();

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // register_plugin
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // manage_state while assembling: a second value of one type is fatal.
  template <class T>
  Builder& manage(std::shared_ptr<T> value, std::source_location location = std::source_location::current()) {
    if (!states_->manage<T>(std::move(value))) {
      panic("state for type '" + type_name(typeid(T)) + "' is already being managed", location);
    }
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler);
  Builder& on_menu_event(MenuHandler handler);
  // Hears each request from outside that begins the exit (SIGTERM, SIGHUP,
  // SIGINT); the platform exits with code 0 after it.
  Builder& on_exit_signal(ExitSignalHandler handler);
  Builder& setup(SetupHandler handler);
  // Test seams: the run time and the process's arguments and working folder.
  Builder& runtime(std::shared_ptr<Runtime> runtime);
  Builder& process(std::vector<std::string> args, std::string working_dir);
  // Test builds: the web view accepts this certificate (PEM file) for the host.
  Builder& trust_certificate(std::string host, std::string pem_path);

  // build_app: builds the application and starts the plug-ins.
  Result<App> build(AppContext context);

 private:
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<StateManager> states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler command_handler_;
  std::vector<MenuHandler> menu_handlers_;
  std::vector<ExitSignalHandler> exit_signal_handlers_;
  SetupHandler setup_;
  std::shared_ptr<Runtime> runtime_;
  std::optional<std::pair<std::vector<std::string>, std::string>> process_;
  std::vector<std::pair<std::string, std::string>> trusted_certificates_;
};

}  // namespace platform
