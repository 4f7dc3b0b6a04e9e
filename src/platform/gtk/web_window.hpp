// One application window: a GTK window filled by one web view, with a menu
// bar above it when the window has a menu.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/drag_region.hpp"
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/history_keys.hpp"
#include "platform/gtk/key_router.hpp"
#include "platform/gtk/menu_bar.hpp"
#include "platform/gtk/web_view_setup.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace platform::gtk {

class GtkBackend;

class WebWindow final : public NativeWindow {
 public:
  // Builds the window hidden and starts loading the spec's URL.
  WebWindow(GtkBackend& backend, BackendHost& host, WebKitWebContext* context, const WindowSpec& spec);
  // Destroys the window, if still there, without telling the host.
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  // The GTK window, owner of the window's dialogs; null once destroyed.
  GtkWindow* toplevel() const { return destroyed_ ? nullptr : gtk_window(); }

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> unminimize() override;
  Result<void> center() override;
  Result<void> request_close() override;
  Result<void> destroy() override;

  Result<bool> is_visible() override;
  Result<bool> is_maximized() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_decorated() override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  double scale_factor() override;
  Result<Theme> theme() override;

  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> set_decorated(bool decorated) override;

  Result<void> eval_script(const std::string& script) override;
  Result<void> deliver_event(const std::string& record_json) override;
  Result<void> set_zoom(double factor) override;
  Result<void> print() override;
  std::string current_url() override;
  Result<void> show_error_page(const ErrorPage& page) override;

  // web_window_queries.cpp
  Result<bool> is_focused() override;
  Result<bool> is_minimized() override;
  Result<std::string> title() override;
  Result<PhysicalPosition> inner_position() override;
  Result<void> toggle_devtools() override;

  // web_window_keys.cpp
  Result<void> reload(bool bypass_cache) override;
  Result<void> go_history(int step) override;
  Result<double> zoom() override;
  Result<void> edit_page(const std::string& command) override;
  Result<void> set_menu_bar(const std::optional<std::vector<MenuBarItem>>& bar,
                            std::function<void(const std::string& id)> chosen) override;

 private:
  WebWindow(GtkBackend& backend, BackendHost& host, const WindowSpec& spec, WebViewParts parts);

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_settled(gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                                 GTlsCertificateFlags errors, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                       gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  void configure(const WindowSpec& spec);
  Result<void> alive() const;
  GtkWindow* gtk_window() const;
  WebKitWebView* view() const;
  // Whether the window is on screen now; before, the state asked for counts.
  bool mapped() const;

  GtkBackend& backend_;
  BackendHost& host_;
  const std::string label_;
  const bool maximizable_;
  bool resizable_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> box_;  // the menu bar, if any, then the view
  GObjectPtr<GtkWidget> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  BridgeEndpoint bridge_;
  SignalGroup signals_;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  bool want_maximized_ = false;
  bool want_fullscreen_ = false;
  bool destroyed_ = false;
  // The current load was cancelled (another navigation took its place): its
  // end is no finished document and is not reported.
  bool load_cancelled_ = false;
  // After a cancelled load with no navigation under way yet: the timeout
  // that reports the page as finished when none starts.
  guint settle_source_ = 0;
  // The current load failed: the failure was reported and an error page
  // asked for, so its end is no finished document either.
  bool load_failed_ = false;
  // An error page was asked for and its load has not started yet; then it
  // is loading. Neither its start nor its end is a page load of the window.
  bool error_page_pending_ = false;
  bool error_page_loading_ = false;
  // A main-frame load that failed on the certificate configured for its
  // host is made once more when the exceptions have been handed over again
  // (a new network process of the engine has none): first Waiting for
  // that, then Loading, until that load ends. A second such failure of the
  // same URI while Loading goes on as a failure.
  enum class CertificateRetry { None, Waiting, Loading };
  CertificateRetry certificate_retry_ = CertificateRetry::None;
  std::string certificate_retry_uri_;
  // Gone with the window: a late answer finds it expired.
  const std::shared_ptr<char> lifetime_ = std::make_shared<char>();
  // How many documents the view has committed: the current one's number.
  std::uint64_t document_ = 0;
  std::unique_ptr<DragRegion> drag_region_;  // when the page drags the window
  std::unique_ptr<MenuBar> menu_bar_;
  std::unique_ptr<KeyRouter> keys_;
  std::unique_ptr<HistoryKeys> history_keys_;
  // Last, so it goes first: its handlers use the view and the host.
  std::unique_ptr<FileDropTarget> file_drop_;
};

}  // namespace platform::gtk
