// The narrow interface between the platform core and a windowing backend.
// Two implementations: GTK 3 + WebKitGTK (the product) and an in-memory one
// (tests). Every NativeWindow and Backend method except post() and
// is_main_thread() is called on the main thread only.
#pragma once

#include "platform/base/menu_types.hpp"
#include "platform/base/result.hpp"
#include "platform/base/types.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Before the page sees a key, or after it let the key pass.
enum class KeyPhase { BeforePage, AfterPage };

struct InitScript {
  std::string source;
  bool top_frame_only = true;
};

// What a backend needs to build one window and its web view.
struct WindowSpec {
  std::string label;
  std::string url;  // full URL: an asset URL of the local origin or an external one
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool centered = false;
  std::optional<Rgba> background;
  std::optional<std::string> user_agent;
  // The page is the window's drag handle: a primary-button press on it moves
  // the window, except on controls and on elements marked data-no-drag.
  bool drag_region = false;
  // The web view's own keys (reload, print, history, zoom) act in the window.
  bool view_keys = true;
  // The page is drawn through the web engine's compositor: its layers are
  // composed again for every frame, on the GPU where there is one, else in
  // software. Off, the page is painted straight into the window and only
  // where it changed, which costs a small page with a little motion far less
  // when there is no GPU, and a large or busy page more.
  bool compositing = true;
  // Platform page API scripts first, then the window's own, in order.
  std::vector<InitScript> init_scripts;
};

struct AssetResponse {
  int status = 404;
  std::string mime_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// One command call as the backend received it: the URL of the calling
// document as the backend established it, and the call's body as sent.
struct IpcMessage {
  std::string document_url;
  std::string body;
  // Resolves the page's promise with a JSON text, or rejects it with a text.
  // Main thread only; called exactly once.
  std::function<void(bool ok, const std::string& text)> reply;
  // The calling document's effective domain (document.domain) as the
  // backend read it, where the backend can tell it.
  std::optional<std::string> document_domain;
};

// Callbacks from the backend into the core, on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void on_ipc(const std::string& label, IpcMessage message) = 0;
  virtual void on_page_load(const std::string& label, PageLoadKind kind, const std::string& url) = 0;
  virtual NewWindowDecision on_new_window(const std::string& label, const std::string& url) = 0;
  // True: let the window close.
  virtual bool on_close_requested(const std::string& label) = 0;
  virtual void on_destroyed(const std::string& label) = 0;
  virtual void on_theme_changed(const std::string& label, Theme theme) = 0;
  virtual void on_drag_drop(const std::string& label, const DragDrop& drop) = 0;
  virtual void on_menu_event(const std::string& id) = 0;
  // The user chose this item of a menu the backend made (a check item's
  // tick already flipped); the event of its id follows.
  virtual void on_menu_item_chosen(const NativeMenuItem& item, const std::string& id) {
    (void)item;
    on_menu_event(id);
  }
  // A key pressed in the window, first before its page sees it (true: taken,
  // the page never gets it), then again once the page has let it pass (not
  // for a key whose keydown the page cancelled). True: taken.
  virtual bool on_key_press(const std::string& label, const Shortcut& key, KeyPhase phase) {
    (void)label;
    (void)key;
    (void)phase;
    return false;
  }
  // An event of the tray icon with this id.
  virtual void on_tray_event(const std::string& tray_id, const TrayIconEvent& event) = 0;
  // A request for a path of the application's local origin.
  virtual AssetResponse on_asset_request(const std::string& path) = 0;
  // A new document has replaced the window's page (not for same-document
  // navigations such as history.pushState or a fragment change).
  virtual void on_document_committed(const std::string& label) { (void)label; }
  // A request to end the process from outside (SIGTERM, SIGHUP, SIGINT),
  // heard from the loop's start until the exit's steps after it are done
  // (Backend::exit_steps_done). On any thread: the backend hears signals
  // where a main thread that is held up cannot keep them waiting.
  virtual void on_exit_signal(int signal) { (void)signal; }
  // Whether an exit has been asked for, by a Quit or a signal, also before
  // the loop has come to it. Any thread.
  virtual bool exit_begun() const { return false; }
  // The window's page failed to load or its web process ended. For a failed
  // load the backend has put an error page in its place, whose own load is
  // not reported as a page load.
  virtual void on_page_failure(const std::string& label, const PageFailure& failure) {
    (void)label;
    (void)failure;
  }
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> center() = 0;
  // Asks to close, as the close button does: the host may refuse.
  virtual Result<void> request_close() = 0;
  // Destroys at once, without asking.
  virtual Result<void> destroy() = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual double scale_factor() = 0;
  virtual Result<Theme> theme() = 0;

  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_maximized(bool maximized) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> set_decorated(bool decorated) = 0;

  // Runs a script in the page's own world; its result is not awaited.
  virtual Result<void> eval_script(const std::string& script) = 0;
  // Delivers one event record (JSON text) to the page API object of the page.
  virtual Result<void> deliver_event(const std::string& record_json) = 0;
  virtual Result<void> set_zoom(double factor) = 0;
  virtual Result<void> print() = 0;
  virtual std::string current_url() = 0;
  // Replaces the page with an error page; its load is not reported as a
  // page load.
  virtual Result<void> show_error_page(const ErrorPage& page) = 0;

  // -- what the page API's window and web-view families ask besides
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<std::string> title() = 0;
  // Where the content area (the web view) starts on the screen.
  virtual Result<PhysicalPosition> inner_position() = 0;
  // Opens the web engine's developer tools for the page, or closes them.
  virtual Result<void> toggle_devtools() = 0;

  // -- the web view's own keys and the window's menu bar
  // Loads the page again from its source (also after its web process ended,
  // or from an error page: the page that failed).
  virtual Result<void> reload(bool bypass_cache) = 0;
  // One step back (-1) or forward (1) in the page's history; nothing when
  // there is none that way.
  virtual Result<void> go_history(int step) = 0;
  virtual Result<double> zoom() = 0;
  // One of the web engine's editing commands on the page: "Undo", "Redo",
  // "Cut", "Copy", "Paste", "SelectAll".
  virtual Result<void> edit_page(const std::string& command) = 0;
  // Shows the entries as the window's menu bar above the page, in place of
  // any before; none removes the bar. Choosing an entry calls `chosen` with
  // its id (main thread), a check entry's tick already flipped in the bar.
  virtual Result<void> set_menu_bar(const std::optional<std::vector<MenuBarItem>>& bar,
                                    std::function<void(const std::string& id)> chosen) = 0;
};

// ---------------------------------------------------------------- dialogs, notifications, badge

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// A save dialog: options left empty are the system's defaults.
struct SaveDialogSpec {
  std::optional<std::string> title;
  std::optional<std::string> default_name;
  std::optional<std::string> folder;
  std::optional<std::string> parent;  // label of the owning window; none: no owner
  std::vector<FileFilter> filters;
};

// An open dialog: one file unless `multiple`; folders instead of files
// with `directory` (filters then do not apply).
struct OpenDialogSpec {
  std::optional<std::string> title;
  std::optional<std::string> folder;
  std::optional<std::string> parent;  // label of the owning window; none: no owner
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// The location chosen in a save dialog: a file path, or a URL when the
// chooser named a location that is no local path.
struct SaveLocation {
  bool is_url = false;
  std::string value;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogSpec {
  std::string message;  // shown as it is, never as markup
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::optional<std::string> parent;  // label of the owning window
};

struct NotificationSpec {
  std::string title;
  std::optional<std::string> body;  // plain text
  std::optional<std::string> icon;  // an icon name of the desktop's theme
};

struct BackendConfig {
  std::string asset_scheme;  // e.g. "kelvara-app": served through on_asset_request
  std::string data_dir;      // web view data (cookies, storage, caches)
  std::string cache_dir;
  std::optional<Image> default_icon;
  // Test builds only: certificates (PEM files) the web view accepts for a host.
  std::vector<std::pair<std::string, std::string>> trusted_certificates;  // host, PEM path
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void init(BackendHost& host, const BackendConfig& config) = 0;
  // Runs the event loop until quit(); returns then.
  virtual void run() = 0;
  // The exit's steps after the loop (the plug-ins' on_exit, the workers'
  // end) are done: what the backend kept for them may go.
  virtual void exit_steps_done() {}
  virtual void quit() = 0;
  // Thread safe: hands a function to the main thread; false when the loop has ended.
  virtual bool post(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;

  // Builds the window hidden; the core shows it when it asks to be visible.
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // Clears every kind of browsing data; done is called on the main thread.
  virtual void clear_browsing_data(std::function<void(Result<void>)> done) = 0;
  // Hands the URI to the desktop's default handler for its scheme, never
  // through a shell; fails when there is none or it cannot be started.
  virtual Result<void> open_uri(const std::string& uri) = 0;

  // -- menus, tray icons and system-wide shortcuts (menu_types.hpp)
  // Choosing an item reports its id through BackendHost::on_menu_event; a
  // check item's tick is flipped before that.
  virtual Result<std::unique_ptr<NativeMenuItem>> create_menu_item(const MenuItemSpec& spec) = 0;
  // The items in order; an item belongs to one menu at most.
  virtual Result<std::unique_ptr<NativeMenu>> create_menu(const std::vector<NativeMenuItem*>& items) = 0;
  // Pops the menu up over the window at the mouse pointer; `closed` runs on
  // the main thread once, after the menu has closed (and after the chosen
  // item's event), unless an error is returned.
  virtual Result<void> popup_menu(NativeMenu& menu, NativeWindow& window, std::function<void()> closed) = 0;
  // Icon events go to BackendHost::on_tray_event with the spec's id.
  virtual Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec& spec, NativeMenu* menu) = 0;
  // The handler runs for the shortcut's presses (and releases, where the
  // system reports them) until the process ends.
  virtual Result<void> register_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) = 0;

  // Shows a save dialog; done gets the chosen location, or none when the
  // dialog was cancelled or closed. Done runs on the main thread.
  virtual void save_dialog(const SaveDialogSpec& spec, std::function<void(std::optional<SaveLocation>)> done) = 0;
  // Shows an open dialog; done gets the chosen locations in order, or none
  // when the dialog was cancelled or closed. Done runs on the main thread.
  virtual void open_dialog(const OpenDialogSpec& spec,
                           std::function<void(std::optional<std::vector<SaveLocation>>)> done) = 0;
  // Shows a message dialog; done gets true for OK or Yes, false otherwise.
  virtual void message_dialog(const MessageDialogSpec& spec, std::function<void(bool accepted)> done) = 0;
  // Hands a desktop notification to the notification service; done gets
  // its answer (shown, or why not) on the main thread, however long the
  // service takes. Quitting drops the calls still waiting unanswered.
  virtual void notify(const NotificationSpec& spec, std::function<void(Result<void>)> done) = 0;
  // Sets the application's badge count; none clears it.
  virtual Result<void> set_badge(std::optional<std::int64_t> count) = 0;
  // The web engine's version, as "major.minor.micro".
  virtual std::string engine_version() const = 0;
};

}  // namespace platform

