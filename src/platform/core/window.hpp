// A window of the application, addressed by its label, its events, and the
// builder that makes one. Every operation asked from another thread is
// carried out on the main thread.
#pragma once

#include "platform/core/app_handle.hpp"
#include "platform/base/keys.hpp"
#include "platform/url/url.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform {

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
  // request does not wait for the clearing to finish. The engine clears in
  // processes of its own, so a page loaded meanwhile may still find the
  // data: `then` runs on the main thread once the clearing has ended,
  // whether it worked or not.
  Result<void> clear_web_data(std::function<void()> then = {}) const;
  // set_app_badge: the application's badge count, none to clear it
  // (window_badge.cpp).
  Result<void> set_app_badge(std::optional<std::int64_t> count) const;
  // Window-state requests.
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
  // Window-state queries.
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
  // Whether the page is drawn through the compositor (see WindowSpec::compositing).
  WindowBuilder& compositing(bool value);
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

}  // namespace platform
