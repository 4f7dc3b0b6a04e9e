// The application: life cycle, windows by label, events, shared state,
// command calls from pages and plug-ins. Every window and web-view operation
// asked from another thread is carried out on the main thread.
#pragma once

#include "platform/backend.hpp"
#include "platform/command.hpp"
#include "platform/context.hpp"
#include "platform/fatal.hpp"
#include "platform/json.hpp"
#include "platform/keys.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"
#include "platform/state.hpp"
#include "platform/types.hpp"
#include "platform/url.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
  // ends with the code.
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

// ---------------------------------------------------------------- windows

struct CloseRequest {
  std::shared_ptr<std::atomic<bool>> prevented;
  // block_window_close
  void prevent_close() const { prevented->store(true); }
};
struct ThemeChanged {
  Theme theme;
};
using WindowEvent = std::variant<CloseRequest, ThemeChanged, DragDrop>;
using WindowEventHandler = std::function<void(const WindowEvent&)>;
using PageLoadHandler = std::function<void(const Window&, PageLoadKind, const Url&)>;
using NewWindowHandler = std::function<NewWindowDecision(const Url&)>;
using PageFailureHandler = std::function<void(const Window&, const PageFailure&)>;
// One of the web view's own keys (keys.hpp) pressed in the window: true
// when the handler carried it out, false to let the platform do it.
using ViewKeyHandler = std::function<bool(const Window&, ViewKeyAction)>;

// A window of the application, addressed by its label.
class Window {
 public:
  Window(AppHandle app, std::string label);

  const std::string& label() const { return label_; }
  const AppHandle& app() const { return app_; }

  // Requests: ok means handed to the main thread (or done, on the main thread).
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> focus() const;
  Result<void> restore() const;  // un-minimise
  Result<void> close() const;    // a normal close, which close handlers may block
  Result<void> destroy() const;  // no close request
  Result<void> center() const;
  Result<void> run_page_script(std::string script) const;
  // Loads the page again (window_recovery.cpp).
  Result<void> reload_page() const;
  // Replaces the page with an error page (window_recovery.cpp).
  Result<void> show_error_page(ErrorPage page) const;
  Result<void> set_page_zoom(double factor) const;
  Result<void> print_page() const;
  // Clears every kind of browsing data of the application's web views; the
  // request does not wait for the clearing to finish.
  Result<void> clear_web_data() const;
  // set_app_badge: the application's badge count, none to clear it
  // (window_badge.cpp).
  Result<void> set_app_badge(std::optional<std::int64_t> count) const;
  // Window-state requests (window_state_ops.cpp).
  Result<void> set_outer_position(PhysicalPosition position) const;
  Result<void> set_inner_size(PhysicalSize size) const;
  Result<void> set_maximized(bool maximized) const;
  Result<void> set_fullscreen(bool fullscreen) const;
  Result<void> set_decorated(bool decorated) const;

  // Queries wait for the main thread's reply.
  Result<bool> is_visible() const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<Theme> theme() const;
  Result<std::string> url() const;
  // Window-state queries (window_state_ops.cpp).
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_decorated() const;
  Result<PhysicalSize> inner_size() const;

  // add_window_event_handler: handlers run on the main thread.
  void on_event(WindowEventHandler handler) const;

 private:
  AppHandle app_;
  std::string label_;
};

// The page a window shows: an application page (a path of the local origin)
// or an external URL.
struct WebviewUrl {
  static WebviewUrl app(std::string path) { return WebviewUrl{true, std::move(path)}; }
  static WebviewUrl external(const Url& url) { return WebviewUrl{false, url.str()}; }
  bool is_app = true;
  std::string value;
};

class WindowBuilder {
 public:
  // new_window_builder
  WindowBuilder(const AppHandle& app, std::string label, WebviewUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& max_inner_size(double width, double height);
  WindowBuilder& resizable(bool value);
  WindowBuilder& maximizable(bool value);
  WindowBuilder& decorations(bool value);
  WindowBuilder& skip_taskbar(bool value);
  WindowBuilder& center();
  WindowBuilder& background_color(Rgba color);
  WindowBuilder& visible(bool value);
  WindowBuilder& user_agent(std::string agent);
  // The page drags the window (see WindowSpec::drag_region).
  WindowBuilder& drag_region(bool value);
  WindowBuilder& initialization_script(std::string source, bool top_frame_only);
  WindowBuilder& on_page_load(PageLoadHandler handler);
  WindowBuilder& on_new_window(NewWindowHandler handler);
  // Main thread: the page failed to load or its web process ended.
  WindowBuilder& on_page_failure(PageFailureHandler handler);
  // Whether the web view's own keys act in the window (default: they do).
  WindowBuilder& view_keys(bool value);
  // Carries out the web view's own keys in place of the platform.
  WindowBuilder& on_view_key(ViewKeyHandler handler);

  // build_window: on any thread; waits for the main thread.
  Result<Window> build();

  const WindowSpec& spec() const { return spec_; }

 private:
  std::shared_ptr<AppCore> core_;
  WindowSpec spec_;
  bool visible_ = true;
  PageLoadHandler page_load_;
  NewWindowHandler new_window_;
  PageFailureHandler page_failure_;
  ViewKeyHandler view_key_;
};

// ---------------------------------------------------------------- plug-ins

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, in registration order.
  virtual void initialize(const AppHandle& app) { (void)app; }
  // Each window, right after it is created and before it is shown.
  virtual void on_window_created(const Window& window) { (void)window; }
  // A window about to be closed or destroyed, while it can still be read.
  virtual void on_window_closing(const Window& window) { (void)window; }
  // The exit through the event loop, before the process ends.
  virtual void on_exit(const AppHandle& app) { (void)app; }
  // Scripts added to every page after the page API scripts.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

// ---------------------------------------------------------------- builder, app

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const { return AppHandle(core_); }
  // run_app: runs the event loop (setup first, once) and, when the loop
  // ends, the exit handling; then ends the process with the exit code.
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
  SetupHandler setup_;
  std::shared_ptr<Runtime> runtime_;
  std::optional<std::pair<std::vector<std::string>, std::string>> process_;
  std::vector<std::pair<std::string, std::string>> trusted_certificates_;
};

}  // namespace platform
