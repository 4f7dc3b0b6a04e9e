/*
 * Implements the platform backend over GTK and WebKitGTK. The constructor opens the display once
 * per process, and each call that needs a display fails when it could not be opened. init stores
 * the host and builds the web context, certificate handling and theme watch; run spins the main
 * loop under an exit-signal watch, and quit stops it and cancels outstanding dialogs and
 * notifications. Windows register themselves in windows_, which is how dialogs find their parent
 * by label and how theme changes reach the host. After the first tray is made, the session bus is
 * looked up without waiting, so run can flush it once the loop ends.
 */
#include "platform/gtk/gtk_backend.hpp"

#include "platform/gtk/desktop_services.hpp"
#include "platform/gtk/dialogs.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/global_shortcut.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/print_dialog.hpp"
#include "platform/gtk/tray_icon.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_icon.hpp"
#include "platform/os/exit_signal_watch.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <mutex>

namespace platform::gtk {
namespace {

// GTK is initialised once per process, on the first backend's thread.
bool init_gtk_once() {
  // The result is stored once, so every later backend gets the same answer without calling
  // gtk_init_check again.
  static std::once_flag once;
  static bool opened = false;
  std::call_once(once, [] { opened = gtk_init_check(nullptr, nullptr) != FALSE; });
  return opened;
}

Error no_display_error() { return make_error("cannot open the display"); }

}  // namespace

// The main loop is made even without a display; its deleter drops the loop's reference.
GtkBackend::GtkBackend() : display_open_(init_gtk_once()), loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {}

GtkBackend::~GtkBackend() {
  // The exit watch ends first, and a pending bus look-up is cancelled so on_session_bus gets no
  // bus and writes nothing into this object.
  exit_signals_.reset();
  if (bus_lookup_) g_cancellable_cancel(bus_lookup_.get());
}

void GtkBackend::init(BackendHost& host, const BackendConfig& config) {
  host_ = &host;
  context_ = make_web_context(config, host);
  // The web context and certificates are set up even without a display, before the check below.
  certificates_ = std::make_unique<DeferredCertificates>(context_.get(), config.trusted_certificates, config.asset_scheme);
  // Without a display there is no theme watch and no default icon, and theme() then reports Light.
  if (!display_open_) return;
  theme_ = std::make_unique<ThemeWatcher>(gtk_settings_get_default(), [this](Theme theme) { broadcast_theme(theme); });
  if (config.default_icon) set_default_window_icon(*config.default_icon);
}

void GtkBackend::run() {
  // A quit before run skips the loop entirely.
  if (!quit_requested_) {
    // Heard on a thread of the watch's own, also while the main thread is
    // held up (in a nested loop, or stuck in a call), and after the loop
    // until the exit's steps are done.
    exit_signals_ = std::make_unique<os::ExitSignalWatch>([this](int signal) {
      if (host_) host_->on_exit_signal(signal);
    });
    g_main_loop_run(loop_.get());
  }
  // Closed once run is done, whether or not the loop ran.
  dispatcher_.close();
  // A reply already given, such as the one to the tray menu's Quit, is
  // still queued on the bus's own thread; the process ends soon after.
  if (session_bus_) g_dbus_connection_flush_sync(session_bus_.get(), nullptr, nullptr);
}

// Ends the exit-signal watch that run started.
void GtkBackend::exit_steps_done() { exit_signals_.reset(); }

void GtkBackend::quit() {
  // Set before stopping the loop so quitting() reports true at once and a run not yet begun skips
  // its loop.
  quit_requested_ = true;
  g_main_loop_quit(loop_.get());
  // Open print dialogs are cancelled as part of quitting.
  cancel_print_dialogs();
  // Quitting waits for no notification service.
  notifications_.cancel();
}

// Also true once the host has begun its own exit.
bool GtkBackend::quitting() const { return quit_requested_ || (host_ && host_->exit_begun()); }

bool GtkBackend::post(std::function<void()> fn) { return dispatcher_.post(std::move(fn)); }

bool GtkBackend::is_main_thread() const { return dispatcher_.is_main_thread(); }

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowSpec& spec) {
  if (!display_open_) return no_display_error();
  if (!host_) return make_error("the backend is not initialised");
  // The certificate handling sees the window's URL before the window is made.
  certificates_->before_window_load(spec.url);
  return std::unique_ptr<NativeWindow>(std::make_unique<WebWindow>(*this, *host_, context_.get(), spec));
}

Result<std::vector<Monitor>> GtkBackend::monitors() {
  if (!display_open_) return no_display_error();
  return list_monitors(gdk_display_get_default());
}

namespace {

void on_data_cleared(GObject* manager, GAsyncResult* result, gpointer data) {
  // Takes back the callback allocated in clear_browsing_data, freeing it when this returns.
  std::unique_ptr<std::function<void(Result<void>)>> done(static_cast<std::function<void(Result<void>)>*>(data));
  GError* raw = nullptr;
  const bool cleared =
      webkit_website_data_manager_clear_finish(as_data_manager(manager), result, &raw) != FALSE;
  GErrorPtr error(raw);
  // A failure reports GLib's message when there is one, otherwise a fixed one.
  if (cleared) return (*done)(ok());
  (*done)(make_error(error ? error->message : "clearing the browsing data failed"));
}

}  // namespace

void GtkBackend::clear_browsing_data(std::function<void(Result<void>)> done) {
  if (!context_) return done(make_error("the backend is not initialised"));
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_.get());
  // A time span of 0 clears all website data whatever its age; the callback goes to the heap and
  // on_data_cleared frees it.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, &on_data_cleared,
                                    new std::function<void(Result<void>)>(std::move(done)));
}

GtkWindow* GtkBackend::toplevel_of(const std::optional<std::string>& label) const {
  // No label, or a label of no known window, gives no parent, so the dialog has no owner.
  if (!label) return nullptr;
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](WebWindow* w) { return w->label() == *label; });
  return it == windows_.end() ? nullptr : (*it)->toplevel();
}

void GtkBackend::save_dialog(const SaveDialogSpec& spec, std::function<void(std::optional<SaveLocation>)> done) {
  run_save_dialog(toplevel_of(spec.parent), spec, std::move(done));
}

void GtkBackend::message_dialog(const MessageDialogSpec& spec, std::function<void(bool accepted)> done) {
  run_message_dialog(toplevel_of(spec.parent), spec, std::move(done));
}

void GtkBackend::open_dialog(const OpenDialogSpec& spec,
                             std::function<void(std::optional<std::vector<SaveLocation>>)> done) {
  run_open_dialog(toplevel_of(spec.parent), spec, std::move(done));
}

std::string GtkBackend::engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void GtkBackend::notify(const NotificationSpec& spec, std::function<void(Result<void>)> done) {
  notifications_.show(spec, std::move(done));
}

Result<void> GtkBackend::set_badge(std::optional<std::int64_t> count) { return send_launcher_badge(count); }

Theme GtkBackend::theme() const { return theme_ ? theme_->theme() : Theme::Light; }

void GtkBackend::add_window(WebWindow* window) { windows_.push_back(window); }

void GtkBackend::remove_window(WebWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void GtkBackend::broadcast_theme(Theme theme) {
  // A handler may destroy windows: collect the labels first, then ask again.
  std::vector<std::string> labels;
  for (auto* window : windows_) labels.push_back(window->label());
  for (const auto& label : labels) {
    auto live = std::find_if(windows_.begin(), windows_.end(), [&](WebWindow* w) { return w->label() == label; });
    if (live != windows_.end()) host_->on_theme_changed(label, theme);
  }
}

// ---------------------------------------------------------------- menus, tray, shortcuts

Result<std::unique_ptr<NativeMenuItem>> GtkBackend::create_menu_item(const MenuItemSpec& spec) {
  if (!display_open_) return no_display_error();
  if (!host_) return make_error("the backend is not initialised");
  return std::unique_ptr<NativeMenuItem>(std::make_unique<GtkNativeMenuItem>(*host_, spec));
}

Result<std::unique_ptr<NativeMenu>> GtkBackend::create_menu(const std::vector<NativeMenuItem*>& items) {
  if (!display_open_) return no_display_error();
  std::vector<GtkWidget*> widgets;
  for (auto* item : items) {
    GtkWidget* widget = static_cast<GtkNativeMenuItem*>(item)->widget();
    // A widget that already has a parent already sits in a menu and cannot be added to a second
    // one.
    if (gtk_widget_get_parent(widget) != nullptr) return make_error("a menu item belongs to one menu only");
    widgets.push_back(widget);
  }
  return std::unique_ptr<NativeMenu>(std::make_unique<GtkNativeMenu>(widgets));
}

Result<void> GtkBackend::popup_menu(NativeMenu& menu, NativeWindow& window, std::function<void()> closed) {
  // The window is taken to be a WebWindow; a destroyed one has no toplevel and is refused.
  GtkWindow* toplevel = static_cast<WebWindow&>(window).toplevel();
  if (!toplevel) return make_error("the window has been destroyed");
  return static_cast<GtkNativeMenu&>(menu).popup(as_widget(toplevel), std::move(closed));
}

Result<std::unique_ptr<NativeTray>> GtkBackend::create_tray(const TraySpec& spec, NativeMenu* menu) {
  if (!display_open_) return no_display_error();
  auto tray = make_tray_icon(spec, menu ? static_cast<GtkNativeMenu*>(menu)->menu() : nullptr);
  // The bus look-up starts only after the first tray that succeeds, and only once.
  if (tray.ok() && !bus_lookup_) {
    // The same connection as the tray's own (one per process), without waiting for it.
    bus_lookup_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SESSION, bus_lookup_.get(), &GtkBackend::on_session_bus, this);
  }
  return tray;
}

void GtkBackend::on_session_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  GErrorPtr error(raw);
  // None when the backend has gone (the look-up was cancelled) or there is no session bus.
  if (!bus) return;
  // g_bus_get_finish returns a full reference, which is adopted.
  static_cast<GtkBackend*>(self)->session_bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
}

Result<void> GtkBackend::register_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) {
  if (!display_open_) return no_display_error();
  // bind_shortcut makes its own check for an X11 display.
  return bind_shortcut(shortcut, std::move(handler));
}

}  // namespace platform::gtk
