// The application handle: what plug-ins and the shell hold to reach the
// application (its context, windows, events, shared state, run time, the
// main thread), and the handler types of events, commands and menus.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/core/context.hpp"
#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/base/state.hpp"
#include "platform/base/types.hpp"
#include "platform/gate/command.hpp"
#include "platform/os/fatal.hpp"
#include "platform/net/runtime.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class AppCore;
class AppHandle;
class Window;

// The scheme of the application's local origin, served from the assets.
inline constexpr std::string_view ASSET_SCHEME = "kelvara-app";
inline constexpr std::string_view ASSET_ORIGIN = "kelvara-app://localhost";

// ---------------------------------------------------------------- events

struct Event {
  std::string name;
  std::uint64_t id = 0;  // the listener's id
  json payload;
};
using EventListener = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;

// ---------------------------------------------------------------- commands

// dispatch_command: true when the call is the handler's; false sends
// "Command {} not found".
using CommandHandler = std::function<bool(const AppHandle&, CommandCall&)>;
// A platform operation offered to pages, run on the main thread.
using PlatformCommand = std::function<void(const AppHandle&, CommandCall&, const Admission&)>;
using MenuHandler = std::function<void(const AppHandle&, const std::string& id)>;
using SetupHandler = std::function<Result<void>(const AppHandle&)>;
// Hears, on the main thread, a request to end the process from outside
// (SIGTERM, SIGHUP, SIGINT, named as "SIGTERM" and so on) just before the
// platform begins the exit that follows it.
using ExitSignalHandler = std::function<void(const AppHandle&, const std::string& signal)>;

// How long an exit may take once it has been asked for, in a process whose
// loop runs for good (App::run): long enough for the exit handling, short
// enough for a desktop session that is ending.
inline constexpr std::chrono::seconds EXIT_PATIENCE{5};

// ---------------------------------------------------------------- app handle

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AppContext& context() const;
  // The process's argument list, program path first, and its working folder.
  const std::vector<std::string>& args() const;
  const std::string& working_dir() const;

  // find_window
  std::optional<Window> find_window(std::string_view label) const;
  std::vector<Window> windows() const;
  // list_monitors; waits for the main thread.
  Result<std::vector<Monitor>> monitors() const;

  // emit_event: to every page that listens and to every in-process listener
  // (those run on the calling thread, before this returns).
  Result<void> emit_event(std::string_view name, const json& payload) const;
  // The same, with the payload's keys reaching pages in their order.
  Result<void> emit_event_ordered(std::string_view name, const ordered_json& payload) const;
  ListenerId listen_event(std::string name, EventListener listener) const;
  void unlisten_event(ListenerId id) const;

  // manage_state: false (and the value dropped) when the type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return states().manage<T>(std::move(value));
  }
  // find_state: nothing when the type is not managed.
  template <class T>
  std::shared_ptr<T> find_state() const {
    return states().find<T>();
  }
  // A state that must be there (a plug-in's): its absence is fatal.
  template <class T>
  T& state(std::source_location location = std::source_location::current()) const {
    auto value = states().find<T>();
    if (!value) panic("state not managed for field `" + type_name(typeid(T)) + "`", location);
    return *value;
  }

  // exit_app: ends the event loop; the exit handling runs and the process
  // ends with the code (within EXIT_PATIENCE once the loop runs for good,
  // App::run).
  void exit(int code) const;

  // The shared asynchronous run time, created on first use.
  Runtime& runtime() const;
  void spawn_task(Task<> task) const { runtime().spawn(std::move(task)); }

  // The application's folders under the per-user roaming and local data folders.
  Result<std::filesystem::path> roaming_data_dir() const;
  Result<std::filesystem::path> local_data_dir() const;

  // Main-thread access.
  bool is_main_thread() const;
  bool run_on_main_thread(std::function<void()> fn) const;

  // Registers a platform operation that pages may call (plug-ins, at build).
  void register_platform_command(std::string name, PlatformCommand command) const;

  AppCore& core() const { return *core_; }
  const std::shared_ptr<AppCore>& core_ptr() const { return core_; }

 private:
  StateManager& states() const;
  std::shared_ptr<AppCore> core_;
};

}  // namespace platform
