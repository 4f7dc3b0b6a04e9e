/*
 * Builds the app context on its own thread with a larger stack, and wires the builder: plugins,
 * the shared states, the command dispatcher, the menu and exit-signal handlers, and setup_shell.
 * build_context_with_large_stack blocks until that thread finishes, then returns the context it
 * built.
 */
#include "lib/run.hpp"

#include "commands/dispatch.hpp"
#include "config/app_context.hpp"
#include "deep_link/deep_link.hpp"
#include "lib/exit_signal.hpp"
#include "lib/menu_events.hpp"
#include "lib/panic_log.hpp"
#include "lib/setup.hpp"
#include "network/network_state.hpp"
#include "platform/os/fatal.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/dialog.hpp"
#include "platform/plugins/file_access.hpp"
#include "platform/plugins/global_shortcut.hpp"
#include "platform/plugins/launch_at_login.hpp"
#include "platform/plugins/notification.hpp"
#include "platform/plugins/opener.hpp"
#include "platform/plugins/single_instance.hpp"
#include "platform/plugins/window_state.hpp"
#include "zoom/zoom_state.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace shell {
namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Passed by pointer to the thread: the tables go in and the built context comes out. It lives in
// the caller's frame, which outlives the thread because of the join.
struct ContextJob {
  AssetTables tables;
  std::optional<platform::AppContext> context;
};

void* build_context_on_thread(void* arg) {
  const platform::ThreadSignalStack signal_stack;
  auto* job = static_cast<ContextJob*>(arg);
  job->context.emplace(build_app_context(std::move(job->tables)));
  return nullptr;
}

}  // namespace

platform::AppContext build_context_with_large_stack() {
  ContextJob job{embedded_asset_tables(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  // Without the thread there is no context to return, so a failed create panics with strerror's
  // text; the attributes are destroyed before that check either way.
  if (error != 0) platform::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_setname_np(thread, "gen-app-context");
  // The join guarantees the context has been emplaced before the move below reads it.
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

void assemble(platform::Builder& builder) {
  namespace plugins = platform::plugins;
  // Each second launch is handed to handle_second_instance with its arguments and working folder.
  builder.plugin(std::make_unique<plugins::SingleInstancePlugin>(
      [](const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
        handle_second_instance(app, args, cwd);
      }));
  builder.plugin(std::make_unique<plugins::FileAccessPlugin>());
  builder.plugin(std::make_unique<plugins::DialogPlugin>());
  builder.plugin(std::make_unique<plugins::NotificationPlugin>());
  builder.plugin(std::make_unique<plugins::DeepLinkPlugin>());
  builder.plugin(std::make_unique<plugins::OpenerPlugin>());
  builder.plugin(std::make_unique<plugins::WindowStatePlugin>(plugins::WindowStateSettings{}));
  builder.plugin(std::make_unique<plugins::GlobalShortcutPlugin>());
  builder.plugin(std::make_unique<plugins::LaunchAtLoginPlugin>(plugins::LaunchAtLoginSettings{{}, std::nullopt}));

  // Shared states that the code reaches later through app.state or find_state; without
  // PendingDeepLink here, take_pending_deep_link would always find none.
  builder.manage(std::make_shared<ZoomState>());
  builder.manage(std::make_shared<PendingDeepLink>());
  builder.manage(std::make_shared<NetworkState>());

  builder.invoke_handler([](const platform::AppHandle& app, platform::CommandCall& call) {
    return dispatch_command(app, call);
  });
  builder.on_menu_event(handle_menu_command);
  builder.on_exit_signal(log_exit_signal);
  // Registered after log_exit_signal, and only in test builds whose environment asks for it.
  if (print_at_exit_signal_wanted()) builder.on_exit_signal(print_at_exit_signal);
  builder.setup(setup_shell);
}

}  // namespace shell
