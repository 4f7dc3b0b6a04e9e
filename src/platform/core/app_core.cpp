// The application's core: its windows by label, the hand-over of window
// operations to the main thread, the run time and the exit, and what the
// backend reports of windows, pages, menus and the asset scheme.
#include "platform/core/app_core.hpp"

#include "platform/core/csp.hpp"
#include "platform/os/process_end.hpp"
#include "platform/page_ops/menu_page_commands.hpp"

#include <unistd.h>

#include <cstdio>

namespace platform {

AppCore::AppCore(std::unique_ptr<Backend> b, AppContext ctx, std::shared_ptr<StateManager> s)
    : backend(std::move(b)), context(std::move(ctx)), states(std::move(s)) {}

bool AppCore::post(std::function<void()> fn) { return backend->post(std::move(fn)); }

// A shared_ptr is returned so that the record stays alive for the caller even if on_destroyed
// erases it from the map meanwhile.
std::shared_ptr<WindowRecord> AppCore::find(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> AppCore::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

// On the main thread, fn runs at once and its result is returned. From any other thread, ok()
// comes back as soon as fn is queued, so fn's own error is lost.
Result<void> AppCore::window_request(const std::string& label,
                                     std::function<Result<void>(WindowRecord&)> fn) {
  auto record = find(label);
  if (!record) return window_not_found_error();
  if (on_main()) {
    if (!record->native) return window_not_found_error();
    return fn(*record);
  }
  // The queued work holds only a weak pointer, so it does not keep a destroyed window's record
  // alive. It also checks native, because on_destroyed moves that out.
  std::weak_ptr<WindowRecord> weak = record;
  if (!post([weak, fn = std::move(fn)] {
        if (auto r = weak.lock(); r && r->native) (void)fn(*r);
      })) {
    return loop_closed_error();
  }
  return ok();
}

Result<Window> AppCore::build_window(WindowSpec spec, bool visible, PageLoadHandler page_load,
                                     NewWindowHandler new_window, PageFailureHandler page_failure,
                                     ViewKeyHandler view_key) {
  // The capture of self keeps the core alive until the main thread has run the work.
  auto self = shared_from_this();
  return main_thread_call<Window>([self, spec = std::move(spec), visible, page_load = std::move(page_load),
                                   new_window = std::move(new_window), page_failure = std::move(page_failure),
                                   view_key = std::move(view_key)]() mutable -> Result<Window> {
    if (self->find(spec.label)) return make_error("a window with label `" + spec.label + "` already exists");
    // The application's page scripts are placed before the window's own scripts.
    std::vector<InitScript> scripts = self->page_scripts;
    scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
    spec.init_scripts = std::move(scripts);

    auto record = std::make_shared<WindowRecord>();
    record->label = spec.label;
    record->on_page_load = std::move(page_load);
    record->on_new_window = std::move(new_window);
    record->on_page_failure = std::move(page_failure);
    record->on_view_key = std::move(view_key);
    record->view_keys = spec.view_keys;
    {
      std::lock_guard lock(self->windows_mutex_);
      self->windows_[spec.label] = record;
    }
    auto native = self->backend->create_window(spec);
    if (!native) {
      std::lock_guard lock(self->windows_mutex_);
      self->windows_.erase(spec.label);
      return native.error();
    }
    record->native = std::move(native.value());
    // Centred first, so a position the window-state plug-in restores wins.
    if (spec.centered) (void)record->native->center();
    Window window(self->handle(), spec.label);
    show_page_menu_bars(*self);
    // Plug-ins see the window before it is shown.
    for (auto& plugin : self->plugins) plugin->on_window_created(window);
    if (visible) (void)record->native->show();
    return window;
  });
}

Runtime& AppCore::runtime() {
  // A default thread-pool runtime is made on the first call only if set_runtime has not supplied
  // one.
  std::call_once(runtime_once_, [this] {
    if (!runtime_) runtime_ = std::make_shared<ThreadPoolRuntime>();
  });
  return *runtime_;
}

void AppCore::stop_runtime() {
  // Only after the loop: no task is started and none can wait for the main
  // thread any more, which refuses work once its loop has ended.
  if (runtime_) runtime_->stop_workers();
}

void AppCore::exit(int code) {
  // The code is stored before the flag, so any thread that sees exiting also reads this code.
  exit_code.store(code);
  exiting.store(true);
  // A window-state save, a worker or a dialog that keeps the exit from
  // finishing does not keep the process alive.
  if (exit_within_patience.load()) os::end_after(EXIT_PATIENCE, code);
  auto self = shared_from_this();
  // If the loop can no longer take work, stdio is flushed and the process ends at once, without
  // destructors or atexit handlers.
  if (on_main()) {
    backend->quit();
  } else if (!post([self] { self->backend->quit(); })) {
    // The loop is gone: end at once.
    std::fflush(nullptr);
    ::_exit(code);
  }
}

// ---------------------------------------------------------------- backend reports

void AppCore::on_page_load(const std::string& label, PageLoadKind kind, const std::string& url) {
  auto record = find(label);
  if (!record || !record->on_page_load) return;
  auto parsed = Url::parse(url);
  // A URL that does not parse is dropped, and the handler is not called.
  if (!parsed) return;
  record->on_page_load(Window(handle(), label), kind, *parsed);
}

NewWindowDecision AppCore::on_new_window(const std::string& label, const std::string& url) {
  auto record = find(label);
  // A window without a handler allows new windows; with a handler, a URL that does not parse is
  // denied without asking it.
  if (!record || !record->on_new_window) return NewWindowDecision::Allow;
  auto parsed = Url::parse(url);
  if (!parsed) return NewWindowDecision::Deny;
  return record->on_new_window(*parsed);
}

void AppCore::dispatch_window_event(const std::string& label, const WindowEvent& event) {
  auto record = find(label);
  if (!record) return;
  auto handlers = record->handlers;  // a handler may add another
  for (auto& handler : handlers) handler(event);
}

bool AppCore::on_close_requested(const std::string& label) {
  // Every handler gets a copy sharing the same flag, so any one of them can prevent the close. A
  // prevented close is not reported to the plug-ins.
  CloseRequest request{std::make_shared<std::atomic<bool>>(false)};
  dispatch_window_event(label, request);
  if (request.prevented->load()) return false;
  window_closing(label);
  return true;
}

void AppCore::window_closing(const std::string& label) {
  Window window(handle(), label);
  for (auto& plugin : plugins) plugin->on_window_closing(window);
}

void AppCore::on_destroyed(const std::string& label) {
  std::shared_ptr<WindowRecord> record;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    record = it->second;
    windows_.erase(it);
  }
  drop_page_menus(*this, label);
  // The native object may be the caller of this callback: release it later.
  if (record->native) {
    // Wrapping native in a shared_ptr makes the lambda copyable. The window is destroyed when the
    // main loop has run and discarded that empty task.
    auto native = std::shared_ptr<NativeWindow>(std::move(record->native));
    (void)post([native] {});
  }
}

// Page subscriptions belong to the document that made them.
void AppCore::on_document_committed(const std::string& label) {
  drop_page_menus(*this, label);
  auto record = find(label);
  if (!record) return;
  // The subscriptions map is cleared under its own mutex, not the windows mutex.
  std::lock_guard lock(record->subscriptions_mutex);
  record->subscriptions.clear();
}

void AppCore::on_theme_changed(const std::string& label, Theme theme) {
  dispatch_window_event(label, ThemeChanged{theme});
}

void AppCore::on_drag_drop(const std::string& label, const DragDrop& drop) { dispatch_window_event(label, drop); }

// An event of no tray's item: the application's handlers only.
void AppCore::on_menu_event(const std::string& id) {
  AppHandle app = handle();
  for (auto& handler : menu_handlers) handler(app, id);
}

AssetResponse AppCore::on_asset_request(const std::string& path) {
  AssetResponse response;
  // An empty path or "/" serves "/index.html", and "app.js" becomes "/app.js". Without an asset
  // source, every request gets the 404 reply.
  std::string key = path.empty() || path == "/" ? "/index.html" : path;
  if (key.front() != '/') key.insert(key.begin(), '/');
  std::optional<std::vector<std::uint8_t>> bytes;
  if (context.assets) bytes = context.assets->get_asset(key);
  if (!bytes) {
    response.status = 404;
    response.mime_type = "text/plain";
    const std::string text = "not found";
    response.body.assign(text.begin(), text.end());
    return response;
  }
  response.status = 200;
  response.mime_type = std::string(mime_type_for(key));
  response.body = std::move(*bytes);
  // Only HTML answers get the header: the configured policy, completed with that page's hashes.
  // Here context.assets is set, since bytes were found.
  if (key.size() >= 5 && key.ends_with(".html") && context.config.content_security_policy) {
    response.headers.emplace_back("Content-Security-Policy",
                                  complete_csp(*context.config.content_security_policy,
                                               context.assets->page_csp_hashes(key)));
  }
  return response;
}

}  // namespace platform
