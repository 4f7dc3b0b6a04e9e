// The application's shared core (internal to the platform).
#pragma once

#include "platform/core/app.hpp"
#include "platform/core/event_names.hpp"
#include "platform/net/answer.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <future>
#include <set>

namespace platform {

struct TrayRecord;
struct PageMenus;

struct WindowRecord {
  std::string label;
  std::unique_ptr<NativeWindow> native;  // main thread only
  PageLoadHandler on_page_load;
  NewWindowHandler on_new_window;
  PageFailureHandler on_page_failure;
  ViewKeyHandler on_view_key;  // main thread only
  bool view_keys = true;
  std::vector<WindowEventHandler> handlers;  // main thread only
  std::mutex subscriptions_mutex;
  std::map<std::uint64_t, std::string> subscriptions;  // page listener id → event name
};

struct ResponderState {
  std::atomic<bool> done{false};
  std::function<void(bool ok, const std::string& text)> reply;  // main thread only
  std::weak_ptr<AppCore> core;
  std::string command;
  ~ResponderState();
  void answer(bool ok, std::string text);
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(std::unique_ptr<Backend> backend, AppContext context, std::shared_ptr<StateManager> states);

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // -- main-thread hand-over
  bool post(std::function<void()> fn);
  bool on_main() const { return backend->is_main_thread(); }
  // Runs fn(record) on the main thread; from another thread only hands it over.
  Result<void> window_request(const std::string& label, std::function<Result<void>(WindowRecord&)> fn);
  template <class T>
  Result<T> window_query(const std::string& label, std::function<Result<T>(WindowRecord&)> fn);
  // Waits for the main thread's quick work; the calling thread blocks meanwhile.
  template <class T>
  Result<T> main_thread_call(std::function<Result<T>()> fn);
  // Waits, holding no thread, for an answer that the main thread gives once
  // it has it: a person's, to a dialog or a menu. `ask` runs on the main
  // thread (at once when called there) and hands the answer on when it comes;
  // the loop-closed error when the loop has ended, "failed to receive
  // message" when the main thread drops the question unanswered.
  template <class T>
  Task<Result<T>> main_thread_answer(std::function<void(Answer<Result<T>>)> ask);

  std::shared_ptr<WindowRecord> find(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  Result<Window> build_window(WindowSpec spec, bool visible, PageLoadHandler page_load,
                              NewWindowHandler new_window, PageFailureHandler page_failure = {},
                              ViewKeyHandler view_key = {});

  // -- events
  // `page_payload`: the payload as pages get it, when not payload's own text.
  // `sender`: a page's event reaches only some in-process listeners (event_names.hpp).
  Result<void> emit(std::string_view name, const json& payload, std::optional<std::string> page_payload = {},
                    EventSender sender = EventSender::Program);
  ListenerId listen(std::string name, EventListener listener);
  void unlisten(ListenerId id);

  Runtime& runtime();
  // Once the loop has ended (see Runtime::stop_workers).
  void stop_runtime();
  void exit(int code);

  // -- BackendHost
  void on_ipc(const std::string& label, IpcMessage message) override;
  void on_page_load(const std::string& label, PageLoadKind kind, const std::string& url) override;
  NewWindowDecision on_new_window(const std::string& label, const std::string& url) override;
  bool on_close_requested(const std::string& label) override;
  void on_destroyed(const std::string& label) override;
  void on_theme_changed(const std::string& label, Theme theme) override;
  void on_drag_drop(const std::string& label, const DragDrop& drop) override;
  void on_menu_event(const std::string& id) override;
  // The first request to end starts the exit's time limit and has the main
  // thread begin the exit with code 0; one of another kind once an exit has
  // begun joins it, and a repeat of one already heard ends the process at
  // once (exit_signals.cpp). Any thread.
  void on_exit_signal(int signal) override;
  bool exit_begun() const override { return exiting.load(); }
  // view_keys.cpp
  void on_menu_item_chosen(const NativeMenuItem& item, const std::string& id) override;
  bool on_key_press(const std::string& label, const Shortcut& key, KeyPhase phase) override;
  void on_tray_event(const std::string& tray_id, const TrayIconEvent& event) override;  // tray.cpp
  AssetResponse on_asset_request(const std::string& path) override;
  void on_document_committed(const std::string& label) override;
  void on_page_failure(const std::string& label, const PageFailure& failure) override;  // window_recovery.cpp

  void register_core_commands();
  // Tells the plug-ins that a window is about to go (main thread).
  void window_closing(const std::string& label);

  std::unique_ptr<Backend> backend;
  AppContext context;
  std::shared_ptr<StateManager> states;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  std::vector<MenuHandler> menu_handlers;
  std::vector<ExitSignalHandler> exit_signal_handlers;
  SetupHandler setup;
  std::map<std::string, PlatformCommand, std::less<>> platform_commands;
  std::vector<std::string> args;
  std::string working_dir;
  std::vector<InitScript> page_scripts;  // for every page of every window
  // Tray icons, kept until the process ends (tray.cpp; main thread only).
  std::vector<std::shared_ptr<TrayRecord>> trays;
  // Menus that pages built (page_ops/page_menu_table.hpp; main thread only).
  std::shared_ptr<PageMenus> page_menus;

 private:
  void dispatch_window_event(const std::string& label, const WindowEvent& event);

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows_;

  std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, EventListener>> listeners_;
  std::atomic<std::uint64_t> next_id_{1};

  std::once_flag runtime_once_;
  std::shared_ptr<Runtime> runtime_;

 public:
  void set_runtime(std::shared_ptr<Runtime> runtime) { runtime_ = std::move(runtime); }
  std::uint64_t next_id() { return next_id_++; }
  std::atomic<int> exit_code{0};
  // Set by the first exit request (a signal's as soon as it is heard).
  std::atomic<bool> exiting{false};
  // The signals to end heard so far, bit N for signal N.
  std::atomic<unsigned> heard_exit_signals{0};
  // Set while the loop runs for good (App::run): an exit that does not
  // finish within EXIT_PATIENCE ends the process then.
  std::atomic<bool> exit_within_patience{false};
};

// Error texts of the hand-over to the main thread.
inline Error loop_closed_error() { return make_error("runtime error: the event loop has ended"); }
inline Error no_reply_error() { return make_error("failed to receive message"); }
inline Error window_not_found_error() { return make_error("window not found"); }

template <class T>
Result<T> AppCore::main_thread_call(std::function<Result<T>()> fn) {
  if (on_main()) return fn();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  if (!post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) return loop_closed_error();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return no_reply_error();
  }
}

template <class T>
Task<Result<T>> AppCore::main_thread_answer(std::function<void(Answer<Result<T>>)> ask) {
  auto self = shared_from_this();
  std::function<void(Answer<Result<T>>)> hand_over = [self, ask = std::move(ask)](Answer<Result<T>> answer) mutable {
    if (self->on_main()) return ask(std::move(answer));
    if (!self->post([ask = std::move(ask), answer]() mutable { ask(std::move(answer)); })) {
      answer(loop_closed_error());
    }
  };
  Result<T> unanswered = no_reply_error();
  Result<T> answer = co_await wait_for_answer<Result<T>>(runtime(), std::move(hand_over), std::move(unanswered));
  co_return answer;
}

template <class T>
Result<T> AppCore::window_query(const std::string& label, std::function<Result<T>(WindowRecord&)> fn) {
  return main_thread_call<T>([this, label, fn = std::move(fn)]() -> Result<T> {
    auto record = find(label);
    if (!record || !record->native) return window_not_found_error();
    return fn(*record);
  });
}

}  // namespace platform
