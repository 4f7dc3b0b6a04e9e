// Building the application: the core from the builder's parts, the page
// scripts, the plug-ins' start and the backend's; then the event loop.
#include "platform/core/builder.hpp"

#include "platform/core/app_core.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform {

// The StateManager exists from construction so that Builder::manage can fill it before build,
// which then hands this same shared manager to the AppCore.
Builder::Builder(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), states_(std::make_shared<StateManager>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
// A second call replaces the earlier handler, as setup does too; menu and exit-signal handlers
// instead accumulate.
Builder& Builder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::on_menu_event(MenuHandler handler) {
  menu_handlers_.push_back(std::move(handler));
  return *this;
}
Builder& Builder::on_exit_signal(ExitSignalHandler handler) {
  exit_signal_handlers_.push_back(std::move(handler));
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}
Builder& Builder::runtime(std::shared_ptr<Runtime> runtime) {
  runtime_ = std::move(runtime);
  return *this;
}
Builder& Builder::process(std::vector<std::string> args, std::string working_dir) {
  process_ = std::make_pair(std::move(args), std::move(working_dir));
  return *this;
}

Builder& Builder::trust_certificate(std::string host, std::string pem_path) {
  trusted_certificates_.emplace_back(std::move(host), std::move(pem_path));
  return *this;
}

namespace {

// /proc/self/cmdline holds the arguments, each ended by a NUL byte, so "app\0--x\0" yields {"app",
// "--x"}. If the file cannot be read, the list is empty.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string own_working_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // The error_code overload is used so that a failure gives an empty string instead of an
  // exception.
  return ec ? std::string() : cwd.string();
}

}  // namespace

Result<App> Builder::build(AppContext context) {
  // The backend is moved into the core below, so a second build on the same builder fails here.
  if (!backend_) return make_error("the builder has no backend");
  auto core = std::make_shared<AppCore>(std::move(backend_), std::move(context), states_);
  core->plugins = std::move(plugins_);
  core->command_handler = std::move(command_handler_);
  core->menu_handlers = std::move(menu_handlers_);
  core->exit_signal_handlers = std::move(exit_signal_handlers_);
  core->setup = std::move(setup_);
  if (runtime_) core->set_runtime(runtime_);
  if (process_) {
    core->args = std::move(process_->first);
    core->working_dir = std::move(process_->second);
  } else {
    core->args = own_arguments();
    core->working_dir = own_working_dir();
  }
  // Page scripts are ordered with the platform page API first, and only when global_page_api is on
  // and the scripts exist. Each plug-in's scripts follow in plug-in order, all marked top frame
  // only.
  if (core->context.config.global_page_api && core->context.page_api_scripts) {
    for (const auto& script : *core->context.page_api_scripts) core->page_scripts.push_back({script, true});
  }
  for (auto& plugin : core->plugins) {
    for (auto& script : plugin->page_scripts()) core->page_scripts.push_back({std::move(script), true});
  }
  // The core commands are registered before the plug-ins initialize, so a plug-in registering the
  // same name replaces a core command.
  core->register_core_commands();
  if (core->context.assets) core->context.assets->setup();

  AppHandle app = core->handle();
  for (auto& plugin : core->plugins) plugin->initialize(app);

  BackendConfig config;
  config.asset_scheme = std::string(ASSET_SCHEME);
  // If the local data folder cannot be found, data_dir and cache_dir stay empty.
  if (auto dir = app.local_data_dir()) {
    config.data_dir = (*dir / "webview").string();
    config.cache_dir = (*dir / "webview-cache").string();
  }
  config.default_icon = core->context.default_window_icon;
  config.trusted_certificates = trusted_certificates_;
  core->backend->init(*core, config);
  return App(core);
}

// ---------------------------------------------------------------- run

int App::run_return() {
  auto core = core_;
  AppHandle app(core);
  (void)core->post([core, app] {
    if (!core->setup) return;
    auto result = core->setup(app);
    if (!result) panic("Failed to setup app: " + result.message());
  });
  core->backend->run();
  // Last registered, first to hear: the first plug-in (the single instance)
  // lets go of the session only once the others have done their part.
  for (auto it = core->plugins.rbegin(); it != core->plugins.rend(); ++it) (*it)->on_exit(app);
  // The run time is stopped only after every plug-in's on_exit has run, and exit_steps_done comes
  // last.
  core->stop_runtime();
  core->backend->exit_steps_done();
  return core->exit_code.load();
}

void App::run() {
  // Only run sets this flag; run_return alone does not bound the exit by EXIT_PATIENCE.
  core_->exit_within_patience.store(true);
  int code = run_return();
  // ::_exit skips stdio flushing and static destructors, so every C stream is flushed first to
  // keep buffered output.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace platform
