// A window's requests and queries and its builder: each goes to the
// window's native object on the main thread.
#include "platform/core/app.hpp"
#include "platform/core/app_core.hpp"

namespace platform {

// The label is only stored; whether such a window exists is found out by each request or query.
Window::Window(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

namespace {

using Native = NativeWindow;

// Adapts a lambda that only needs the native window to the record-taking form that
// AppCore::window_request runs.
Result<void> request(const Window& w, std::function<Result<void>(Native&)> fn) {
  return w.app().core().window_request(w.label(), [fn = std::move(fn)](WindowRecord& r) { return fn(*r.native); });
}

// Same as request, for queries whose caller waits for a value of type T.
template <class T>
Result<T> query(const Window& w, std::function<Result<T>(Native&)> fn) {
  return w.app().core().window_query<T>(w.label(), [fn = std::move(fn)](WindowRecord& r) { return fn(*r.native); });
}

}  // namespace

Result<void> Window::show() const { return request(*this, [](Native& n) { return n.show(); }); }
Result<void> Window::hide() const { return request(*this, [](Native& n) { return n.hide(); }); }
Result<void> Window::focus() const { return request(*this, [](Native& n) { return n.focus(); }); }
Result<void> Window::restore() const { return request(*this, [](Native& n) { return n.unminimize(); }); }
// Unlike destroy, this goes through the native close request, which close handlers may block.
Result<void> Window::close() const { return request(*this, [](Native& n) { return n.request_close(); }); }
// The shared core pointer keeps the core alive while the request is pending.
Result<void> Window::destroy() const {
  auto core = app_.core_ptr();
  return core->window_request(label_, [core, label = label_](WindowRecord& r) {
    // window_closing runs before the native destroy, so whatever it notifies can still read the
    // window.
    core->window_closing(label);
    return r.native->destroy();
  });
}
Result<void> Window::center() const { return request(*this, [](Native& n) { return n.center(); }); }
Result<void> Window::run_page_script(std::string script) const {
  return request(*this, [script = std::move(script)](Native& n) { return n.eval_script(script); });
}
Result<void> Window::set_page_zoom(double factor) const {
  return request(*this, [factor](Native& n) { return n.set_zoom(factor); });
}
Result<void> Window::print_page() const { return request(*this, [](Native& n) { return n.print(); }); }

Result<void> Window::clear_web_data(std::function<void()> then) const {
  auto core = app_.core_ptr();
  // The record is not used. The request only puts the call on the main thread for an existing
  // window, while the clearing itself covers the whole backend. `mutable` lets `then` be moved on
  // into the callback.
  return core->window_request(label_, [core, then = std::move(then)](WindowRecord&) mutable {
    // Nothing waits for the clearing, and its outcome is dropped.
    core->backend->clear_browsing_data([then = std::move(then)](Result<void>) {
      // An empty `then` is skipped, and the clearing's result is ignored in both cases.
      if (then) then();
    });
    return ok();
  });
}

Result<bool> Window::is_visible() const { return query<bool>(*this, [](Native& n) { return n.is_visible(); }); }
Result<PhysicalPosition> Window::outer_position() const {
  return query<PhysicalPosition>(*this, [](Native& n) { return n.outer_position(); });
}
Result<PhysicalSize> Window::outer_size() const {
  return query<PhysicalSize>(*this, [](Native& n) { return n.outer_size(); });
}
Result<Theme> Window::theme() const { return query<Theme>(*this, [](Native& n) { return n.theme(); }); }
Result<std::string> Window::url() const {
  // The explicit return type converts current_url's value into Result<std::string>.
  return query<std::string>(*this, [](Native& n) -> Result<std::string> { return n.current_url(); });
}

// On another thread the handler is added only when the posted task runs, so events raised before
// then miss it. A failed post, or a window gone by then, drops the handler without notice.
void Window::on_event(WindowEventHandler handler) const {
  auto core = app_.core_ptr();
  auto add = [core, label = label_, handler = std::move(handler)]() mutable {
    if (auto record = core->find(label)) record->handlers.push_back(std::move(handler));
  };
  if (core->on_main()) {
    add();
  } else {
    (void)core->post(std::move(add));
  }
}

// ---------------------------------------------------------------- builder

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, WebviewUrl url) : core_(app.core_ptr()) {
  spec_.label = std::move(label);
  // An application path gets a leading '/' when it lacks one: "index.html" becomes ASSET_ORIGIN +
  // "/index.html", and an empty path becomes ASSET_ORIGIN + "/". An external URL is used as given.
  if (url.is_app) {
    std::string path = url.value;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    spec_.url = std::string(ASSET_ORIGIN) + path;
  } else {
    spec_.url = std::move(url.value);
  }
}

WindowBuilder& WindowBuilder::title(std::string title) { spec_.title = std::move(title); return *this; }
WindowBuilder& WindowBuilder::inner_size(double w, double h) { spec_.inner_size = {w, h}; return *this; }
// The minimum and maximum sizes are optional in the spec; without these calls they stay unset.
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) { spec_.min_inner_size = LogicalSize{w, h}; return *this; }
WindowBuilder& WindowBuilder::max_inner_size(double w, double h) { spec_.max_inner_size = LogicalSize{w, h}; return *this; }
WindowBuilder& WindowBuilder::resizable(bool v) { spec_.resizable = v; return *this; }
WindowBuilder& WindowBuilder::maximizable(bool v) { spec_.maximizable = v; return *this; }
WindowBuilder& WindowBuilder::decorations(bool v) { spec_.decorations = v; return *this; }
WindowBuilder& WindowBuilder::skip_taskbar(bool v) { spec_.skip_taskbar = v; return *this; }
WindowBuilder& WindowBuilder::center() { spec_.centered = true; return *this; }
WindowBuilder& WindowBuilder::background_color(Rgba c) { spec_.background = c; return *this; }
// Visibility is kept apart from the spec and handed to build_window as its own argument.
WindowBuilder& WindowBuilder::visible(bool v) { visible_ = v; return *this; }
WindowBuilder& WindowBuilder::user_agent(std::string agent) { spec_.user_agent = std::move(agent); return *this; }
WindowBuilder& WindowBuilder::drag_region(bool v) { spec_.drag_region = v; return *this; }
WindowBuilder& WindowBuilder::initialization_script(std::string source, bool top_frame_only) {
  // Initialization scripts accumulate in call order; repeated calls add scripts, never replace
  // them.
  spec_.init_scripts.push_back({std::move(source), top_frame_only});
  return *this;
}
// Each handler setter replaces any handler set before; only the last one reaches build_window.
WindowBuilder& WindowBuilder::on_page_load(PageLoadHandler h) { page_load_ = std::move(h); return *this; }
WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler h) { new_window_ = std::move(h); return *this; }
WindowBuilder& WindowBuilder::on_page_failure(PageFailureHandler h) { page_failure_ = std::move(h); return *this; }
WindowBuilder& WindowBuilder::view_keys(bool v) { spec_.view_keys = v; return *this; }
WindowBuilder& WindowBuilder::compositing(bool v) { spec_.compositing = v; return *this; }
WindowBuilder& WindowBuilder::on_view_key(ViewKeyHandler h) { view_key_ = std::move(h); return *this; }

Result<Window> WindowBuilder::build() {
  // The spec and all four handlers are handed over as they stand at this call.
  return core_->build_window(spec_, visible_, page_load_, new_window_, page_failure_, view_key_);
}

// The window operations the window-state plug-in restores and saves with.
Result<void> Window::set_outer_position(PhysicalPosition position) const {
  // Positions and sizes here are physical pixels, unlike the builder's logical sizes.
  return request(*this, [position](Native& n) { return n.set_outer_position(position); });
}
Result<void> Window::set_inner_size(PhysicalSize size) const {
  return request(*this, [size](Native& n) { return n.set_inner_size(size); });
}
Result<void> Window::set_maximized(bool maximized) const {
  return request(*this, [maximized](Native& n) { return n.set_maximized(maximized); });
}
Result<void> Window::set_fullscreen(bool fullscreen) const {
  return request(*this, [fullscreen](Native& n) { return n.set_fullscreen(fullscreen); });
}
Result<void> Window::set_decorated(bool decorated) const {
  return request(*this, [decorated](Native& n) { return n.set_decorated(decorated); });
}

// Like every query, this waits for the main thread's answer.
Result<bool> Window::is_maximized() const { return query<bool>(*this, [](Native& n) { return n.is_maximized(); }); }
Result<bool> Window::is_fullscreen() const {
  return query<bool>(*this, [](Native& n) { return n.is_fullscreen(); });
}
Result<bool> Window::is_decorated() const { return query<bool>(*this, [](Native& n) { return n.is_decorated(); }); }
Result<PhysicalSize> Window::inner_size() const {
  return query<PhysicalSize>(*this, [](Native& n) { return n.inner_size(); });
}

}  // namespace platform
