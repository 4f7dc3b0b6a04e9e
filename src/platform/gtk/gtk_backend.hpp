// The GTK 3 + WebKitGTK backend. Its main thread is the thread that
// constructs it; GTK is initialised there, once per process.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/deferred_certificates.hpp"
#include "platform/gtk/desktop_services.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/main_dispatcher.hpp"
#include "platform/gtk/theme.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace platform::os {
class ExitSignalWatch;
}

namespace platform::gtk {

class WebWindow;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  // -- Backend
  void init(BackendHost& host, const BackendConfig& config) override;
  void run() override;
  void exit_steps_done() override;
  void quit() override;
  bool post(std::function<void()> fn) override;
  bool is_main_thread() const override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) override;
  Result<std::vector<Monitor>> monitors() override;
  void clear_browsing_data(std::function<void(Result<void>)> done) override;
  Result<void> open_uri(const std::string& uri) override;
  Result<std::unique_ptr<NativeMenuItem>> create_menu_item(const MenuItemSpec& spec) override;
  Result<std::unique_ptr<NativeMenu>> create_menu(const std::vector<NativeMenuItem*>& items) override;
  Result<void> popup_menu(NativeMenu& menu, NativeWindow& window, std::function<void()> closed) override;
  Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, NativeMenu* menu) override;
  Result<void> register_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) override;
  void save_dialog(const SaveDialogSpec& spec, std::function<void(std::optional<SaveLocation>)> done) override;
  void message_dialog(const MessageDialogSpec& spec, std::function<void(bool accepted)> done) override;
  void open_dialog(const OpenDialogSpec& spec,
                   std::function<void(std::optional<std::vector<SaveLocation>>)> done) override;
  std::string engine_version() const override;
  void notify(const NotificationSpec& spec, std::function<void(Result<void>)> done) override;
  Result<void> set_badge(std::optional<std::int64_t> count) override;

  // -- for the windows (main thread)
  Theme theme() const;
  // An exit has begun: asked for (by a Quit or a signal), or the loop told to end.
  bool quitting() const;
  // Live windows hear of theme changes.
  void add_window(WebWindow* window);
  void remove_window(WebWindow* window);
  // The hosts' trusted certificates (after init).
  DeferredCertificates& certificates() { return *certificates_; }

 private:
  void broadcast_theme(Theme theme);
  // The GTK window of a live window; null for none or an unknown label.
  GtkWindow* toplevel_of(const std::optional<std::string>& label) const;
  static void on_session_bus(GObject* source, GAsyncResult* result, gpointer self);

  const bool display_open_;
  MainDispatcher dispatcher_;
  BackendHost* host_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<DeferredCertificates> certificates_;  // after the context, so it goes first
  std::unique_ptr<ThemeWatcher> theme_;
  Notifications notifications_;
  std::vector<WebWindow*> windows_;
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop_;
  std::atomic<bool> quit_requested_{false};
  // The signals to end, listened for from the loop's start until the exit's
  // last step: one that joins the exit while the plug-ins save what they
  // save must not end the process by its default action.
  std::unique_ptr<os::ExitSignalWatch> exit_signals_;
  // The session bus that a tray answers its host on, once it is connected:
  // those answers are written out before the loop's end lets the process go.
  GObjectPtr<GCancellable> bus_lookup_;
  GObjectPtr<GDBusConnection> session_bus_;
};

}  // namespace platform::gtk
