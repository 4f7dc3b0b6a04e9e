// An in-memory backend: windows are records, the main thread is whoever
// constructed the backend, and posted work runs when the test pumps.
#pragma once

#include "platform/core/backend.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::memory {

struct WindowState {
  WindowSpec spec;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  PhysicalPosition position{100, 100};
  PhysicalSize size{800, 600};
  double scale = 1.0;
  Theme theme = Theme::Light;
  double zoom = 1.0;
  std::string url;
  std::vector<std::string> scripts;  // run_page_script
  std::vector<std::string> events;   // event records delivered to the page
  bool destroyed = false;
  bool devtools_open = false;
  PhysicalPosition inner_offset{0, 0};  // of the content area from the outer position
  // The error page in the page's place, until the next document.
  std::optional<ErrorPage> error_page;
  std::vector<std::string> reloads;  // "reload" or "reload bypassing the cache", in order
  int history_steps = 0;             // the sum of the history steps asked for
  std::vector<std::string> edits;    // editing commands, in order
  // The menu bar as last set, and where its choices go.
  std::optional<std::vector<MenuBarItem>> menu_bar;
  std::function<void(const std::string&)> bar_chosen;
};

// Menus, tray icons and shortcuts as records.
struct MenuState;
struct MenuItemState {
  MenuItemSpec spec;
  bool checked = false;
  bool in_menu = false;
  const NativeMenuItem* native = nullptr;  // while the item lives
  std::shared_ptr<MenuState> submenu;      // submenu items
};
struct MenuState {
  std::vector<std::shared_ptr<MenuItemState>> items;
  bool in_item = false;  // a submenu's
};
struct TrayState {
  TraySpec spec;
  std::shared_ptr<MenuState> menu;
};
struct PopupState {
  std::string window;
  std::shared_ptr<MenuState> menu;
  std::function<void()> closed;
};

class MemoryBackend final : public Backend {
 public:
  MemoryBackend();
  ~MemoryBackend() override;

  // -- Backend
  void init(BackendHost& host, const BackendConfig& config) override;
  void run() override;
  void quit() override;
  bool post(std::function<void()> fn) override;
  bool is_main_thread() const override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) override;
  Result<std::vector<Monitor>> monitors() override;
  void clear_browsing_data(std::function<void(Result<void>)> done) override;
  // Records the URI (see opened_uris); fails with fail("open_uri").
  Result<void> open_uri(const std::string& uri) override;
  Result<std::unique_ptr<NativeMenuItem>> create_menu_item(const MenuItemSpec& spec) override;
  Result<std::unique_ptr<NativeMenu>> create_menu(const std::vector<NativeMenuItem*>& items) override;
  Result<void> popup_menu(NativeMenu& menu, NativeWindow& window, std::function<void()> closed) override;
  Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, NativeMenu* menu) override;
  Result<void> register_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) override;

  // -- menus, tray icons and shortcuts: test control (main thread)
  // Chooses the live item with this id as a user would: a check item's tick
  // flips, then the menu event goes to the host. False when there is none.
  bool choose_menu_item(const std::string& id);
  std::shared_ptr<TrayState> tray(const std::string& id) const;
  // Popups still open, oldest first.
  std::vector<std::shared_ptr<PopupState>> open_popups() const;
  // Closes the oldest open popup, first choosing the item `chosen` (if any,
  // and enabled) in it; false when no popup is open.
  bool close_popup(const std::optional<std::string>& chosen = std::nullopt);
  // Presses (or releases) a registered shortcut; false when not registered.
  bool press_shortcut(const Shortcut& shortcut, ShortcutState state = ShortcutState::Pressed);
  // Registers a shortcut as if another program held it: registering it fails.
  void take_shortcut(const Shortcut& shortcut);
  // Presses a key in the window as a user would: the host sees it before the
  // page and, unless it took it or the page cancels it (`page_cancels`),
  // again after. True when the host took it.
  bool press_key(const std::string& label, const Shortcut& key, bool page_cancels = false);
  // Chooses the entry with this id in the window's menu bar, as a user
  // would (a check entry's tick flips first); false when there is none or
  // it is disabled.
  bool choose_bar_item(const std::string& label, const std::string& id);

  void save_dialog(const SaveDialogSpec& spec, std::function<void(std::optional<SaveLocation>)> done) override;
  void message_dialog(const MessageDialogSpec& spec, std::function<void(bool accepted)> done) override;
  void open_dialog(const OpenDialogSpec& spec,
                   std::function<void(std::optional<std::vector<SaveLocation>>)> done) override;
  std::string engine_version() const override { return "0.0.0"; }
  void notify(const NotificationSpec& spec, std::function<void(Result<void>)> done) override;
  Result<void> set_badge(std::optional<std::int64_t> count) override;

  // -- dialogs, notifications and the badge, as tests script and read them
  // (any thread). A dialog with no answer set is cancelled, unless save
  // dialogs are held: they then stay open until answered.
  void answer_save_dialogs(std::function<std::optional<SaveLocation>(const SaveDialogSpec&)> answer);
  void answer_message_dialogs(std::function<bool(const MessageDialogSpec&)> answer);
  std::vector<SaveDialogSpec> save_dialogs() const;
  // Save dialogs stay open from now on, as a user who has not decided yet
  // leaves them; answer_held_save_dialog answers the oldest (main thread),
  // false when none is open.
  void hold_save_dialogs();
  bool answer_held_save_dialog(std::optional<SaveLocation> location);
  std::size_t held_save_dialogs() const;
  std::vector<MessageDialogSpec> message_dialogs() const;
  void answer_open_dialogs(std::function<std::optional<std::vector<SaveLocation>>(const OpenDialogSpec&)> answer);
  std::vector<OpenDialogSpec> open_dialogs() const;
  std::vector<NotificationSpec> notifications() const;
  // Notifications wait from now on, as with a notification service that has
  // not answered; answer_held_notification gives the oldest its answer
  // (main thread), false when none waits.
  void hold_notifications();
  bool answer_held_notification(Result<void> answer);
  std::size_t held_notifications() const;
  // Every badge request in order ("notify" and "set_badge" fail like the
  // window operations, through fail()).
  std::vector<std::optional<std::int64_t>> badges() const;

  // -- test control (main thread)
  // Runs posted work until none is left; returns how many ran.
  std::size_t pump();
  // Waits up to the timeout for posted work, then pumps.
  std::size_t pump_for(std::chrono::milliseconds timeout);
  BackendHost& host() { return *host_; }
  const BackendConfig& config() const { return config_; }
  // The window's record, also after it was destroyed; null when never built.
  std::shared_ptr<WindowState> window(const std::string& label) const;
  // Every window operation in order, as "label.operation".
  std::vector<std::string> operations() const;
  void clear_operations();
  void set_monitors(std::vector<Monitor> monitors);
  // The named operations ("show", "monitors", "outer_position", …) fail.
  void fail(std::string operation);
  void record(const std::string& label, const std::string& operation);
  bool fails(const std::string& operation) const;
  std::size_t clear_data_calls() const { return clear_data_calls_; }
  // Clearings end at once unless held: then they end, in order, only when
  // end_held_clearings is called, as a real engine's end a while later in
  // processes of its own (main thread).
  void hold_clearings() { hold_clearings_ = true; }
  void end_held_clearings();
  // Every URI handed to open_uri, in order, also those that failed.
  std::vector<std::string> opened_uris() const;
  bool quit_requested() const { return quit_; }
  void end_loop();  // post() fails from now on
  // The window's web view has committed a new document at this URL.
  void commit_document(const std::string& label, const std::string& url);
  // The window's main-frame load of this URL failed: as the GTK backend
  // does, an error page that says so takes the page's place ("error_page"
  // in the operations), then the host hears of the failure.
  void fail_load(const std::string& label, const std::string& url, const std::string& reason);
  // The window's web process ended; the page stays as it was.
  void end_web_process(const std::string& label, const std::string& reason);

 private:
  BackendHost* host_ = nullptr;
  BackendConfig config_;
  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  bool loop_ended_ = false;
  std::map<std::string, std::shared_ptr<WindowState>> windows_;
  std::vector<std::string> operations_;
  std::set<std::string> failing_;
  std::optional<std::vector<Monitor>> monitors_;
  std::size_t clear_data_calls_ = 0;
  bool hold_clearings_ = false;
  std::vector<std::function<void(Result<void>)>> held_clearings_;
  std::vector<std::string> opened_uris_;
  std::vector<std::weak_ptr<MenuItemState>> menu_items_;
  std::map<std::string, std::shared_ptr<TrayState>> trays_;
  std::vector<std::shared_ptr<PopupState>> popups_;
  std::vector<std::pair<Shortcut, std::function<void(ShortcutState)>>> shortcuts_;
  std::vector<Shortcut> taken_shortcuts_;

  std::function<std::optional<SaveLocation>(const SaveDialogSpec&)> save_answer_;
  std::function<bool(const MessageDialogSpec&)> message_answer_;
  std::vector<SaveDialogSpec> save_dialogs_;
  bool hold_saves_ = false;
  std::deque<std::function<void(std::optional<SaveLocation>)>> held_saves_;
  std::vector<MessageDialogSpec> message_dialogs_;
  std::function<std::optional<std::vector<SaveLocation>>(const OpenDialogSpec&)> open_answer_;
  std::vector<OpenDialogSpec> open_dialogs_;
  std::vector<NotificationSpec> notifications_;
  bool hold_notifications_ = false;
  std::deque<std::function<void(Result<void>)>> held_notifications_;
  std::vector<std::optional<std::int64_t>> badges_;
};

}  // namespace platform::memory
