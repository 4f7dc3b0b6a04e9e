#include "platform/gtk/web_window.hpp"


#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/core/app.hpp"
#include "platform/core/error_page.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/local_navigation_guard.hpp"
#include "platform/gtk/no_script_result.hpp"
#include "platform/gtk/popup_window.hpp"
#include "platform/gtk/print_dialog.hpp"
#include "platform/gtk/web_view_setup.hpp"
#include "platform/gtk/window_geometry.hpp"
#include "platform/gtk/window_style.hpp"

#include <cmath>
#include <utility>

namespace platform::gtk {
namespace {

// How long a cancelled load waits for the navigation that replaced it to
// start before the page counts as finished after all.
constexpr guint CANCELLED_LOAD_SETTLE_MS = 1000;

int rounded(double logical) { return static_cast<int>(std::lround(logical)); }

void set_size_hints(GtkWindow* window, const WindowSpec& spec) {
  GdkGeometry geometry{};
  int hints = 0;
  if (spec.min_inner_size) {
    geometry.min_width = rounded(spec.min_inner_size->width);
    geometry.min_height = rounded(spec.min_inner_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_inner_size) {
    geometry.max_width = rounded(spec.max_inner_size->width);
    geometry.max_height = rounded(spec.max_inner_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

Error destroyed_error() { return make_error("the window has been destroyed"); }

}  // namespace

WebWindow::WebWindow(GtkBackend& backend, BackendHost& host, WebKitWebContext* context, const WindowSpec& spec)
    : WebWindow(backend, host, spec, make_web_view(context, spec)) {}

WebWindow::WebWindow(GtkBackend& backend, BackendHost& host, const WindowSpec& spec, WebViewParts parts)
    : backend_(backend),
      host_(host),
      label_(spec.label),
      maximizable_(spec.maximizable),
      resizable_(spec.resizable),
      window_(GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      box_(GObjectPtr<GtkWidget>::ref(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))),
      view_(std::move(parts.view)),
      content_(std::move(parts.content)),
      bridge_(content_.get(), label_, host) {
  configure(spec);
  gtk_container_add(as_container(window_.get()), box_.get());
  gtk_box_pack_end(as_box(box_.get()), view_.get(), TRUE, TRUE, 0);
  gtk_widget_show(view_.get());
  gtk_widget_show(box_.get());

  signals_.connect(window_.get(), "delete-event", &WebWindow::on_delete, this);
  signals_.connect(window_.get(), "destroy", &WebWindow::on_destroy, this);
  signals_.connect(window_.get(), "window-state-event", &WebWindow::on_window_state, this);
  signals_.connect(window_.get(), "realize", &WebWindow::on_realize, this);
  signals_.connect(view_.get(), "load-changed", &WebWindow::on_load_changed, this);
  signals_.connect(view_.get(), "load-failed", &WebWindow::on_load_failed, this);
  signals_.connect(view_.get(), "web-process-terminated", &WebWindow::on_web_process_terminated, this);
  // Only where some host's certificate is trusted (the test build's stand-in).
  if (backend_.certificates().any()) {
    signals_.connect(view_.get(), "load-failed-with-tls-errors", &WebWindow::on_load_failed_with_tls_errors, this);
  }
  signals_.connect(view_.get(), "create", &WebWindow::on_create, this);
  if (spec.drag_region) drag_region_ = std::make_unique<DragRegion>(window_.get(), view(), content_.get());
  backend_.add_window(this);
  file_drop_ = std::make_unique<FileDropTarget>(view_.get(), host_, label_);
  keys_ = std::make_unique<KeyRouter>(window_.get(), host_, label_);
  if (spec.view_keys) history_keys_ = std::make_unique<HistoryKeys>(content_.get(), host_, label_);

  guard_local_navigation(view(), std::string(ASSET_SCHEME));
  allow_program_load(view(), spec.url);
  webkit_web_view_load_uri(view(), spec.url.c_str());
}

WebWindow::~WebWindow() {
  if (settle_source_ != 0) g_source_remove(settle_source_);
  history_keys_.reset();
  keys_.reset();
  menu_bar_.reset();
  file_drop_.reset();
  signals_.clear();
  bridge_.close();
  backend_.remove_window(this);
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

void WebWindow::configure(const WindowSpec& spec) {
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, rounded(spec.inner_size.width), rounded(spec.inner_size.height));
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar ? TRUE : FALSE);
  set_size_hints(window, spec);
  if (spec.background) apply_background(window_.get(), *spec.background);
}

GtkWindow* WebWindow::gtk_window() const { return as_gtk_window(window_.get()); }
WebKitWebView* WebWindow::view() const { return as_web_view(view_.get()); }
bool WebWindow::mapped() const { return gtk_widget_get_mapped(window_.get()) != FALSE; }

Result<void> WebWindow::alive() const {
  if (destroyed_) return destroyed_error();
  return ok();
}

// ---------------------------------------------------------------- signals

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return TRUE;
  // FALSE lets GTK destroy the window, which reaches on_destroy.
  return window->host_.on_close_requested(window->label_) ? FALSE : TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  window->destroyed_ = true;
  window->history_keys_.reset();
  window->keys_.reset();
  window->file_drop_.reset();
  window->bridge_.close();
  window->backend_.remove_window(window);
  // Last: the host may release this object.
  const std::string label = window->label_;
  BackendHost& host = window->host_;
  host.on_destroyed(label);
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->state_ = event->new_window_state;
  window->want_maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->want_fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void WebWindow::on_realize(GtkWidget* widget, gpointer self) {
  if (!static_cast<WebWindow*>(self)->maximizable_) disable_maximize(widget);
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string url = uri ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (window->settle_source_ != 0) g_source_remove(std::exchange(window->settle_source_, 0U));
      // Another navigation took the place of the load to be made again.
      if (window->certificate_retry_ == CertificateRetry::Waiting) window->certificate_retry_ = CertificateRetry::None;
      window->error_page_loading_ = std::exchange(window->error_page_pending_, false);
      if (!window->error_page_loading_) window->host_.on_page_load(window->label_, PageLoadKind::Started, url);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // The old document's subscriptions go with it; the new document is
      // this view's, and its bridge may pass calls on.
      window->host_.on_document_committed(window->label_);
      run_in_bridge_world(view, bridge_accept_script(++window->document_));
      break;
    case WEBKIT_LOAD_FINISHED: {
      // The end of the load that failed on the certificate: no document;
      // the load made again reports its own start and end.
      if (window->certificate_retry_ == CertificateRetry::Waiting) break;
      if (window->certificate_retry_ == CertificateRetry::Loading) window->certificate_retry_ = CertificateRetry::None;
      const bool cancelled = std::exchange(window->load_cancelled_, false);
      const bool failed = std::exchange(window->load_failed_, false);
      if (std::exchange(window->error_page_loading_, false) || failed) break;
      if (cancelled) {
        // The navigation that cancelled it may not have started yet: the
        // page counts as finished only when none has started a moment later.
        if (!webkit_web_view_is_loading(view) && window->settle_source_ == 0) {
          window->settle_source_ = g_timeout_add(CANCELLED_LOAD_SETTLE_MS, &WebWindow::on_settled, window);
        }
        break;
      }
      window->host_.on_page_load(window->label_, PageLoadKind::Finished, url);
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean WebWindow::on_settled(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->settle_source_ = 0;
  if (!webkit_web_view_is_loading(window->view())) {
    const char* uri = webkit_web_view_get_uri(window->view());
    window->host_.on_page_load(window->label_, PageLoadKind::Finished, uri ? uri : "");
  }
  return G_SOURCE_REMOVE;
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // WebKit finishes a load that a new navigation (a reload, say) cancelled;
  // the new load reports its own start and finish.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    window->load_cancelled_ = true;
    return FALSE;
  }
  // Neither a policy decision (a refused navigation, a download) nor a
  // plug-in taking the load over leaves the view without its page.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return FALSE;
  // Left to itself the view may end up on an empty page that reports as a
  // finished load of about:blank: an error page of the window's own takes
  // its place, and the failure goes to the host instead of a finished load.
  window->load_failed_ = true;
  const std::string failed = uri ? uri : "";
  const std::string reason = error->message ? error->message : "unknown error";
  (void)window->show_error_page(load_failure_page(failed, reason));
  window->host_.on_page_failure(window->label_, PageFailure{PageFailure::Kind::LoadFailed, failed, reason});
  return TRUE;
}

gboolean WebWindow::on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                                   GTlsCertificateFlags, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const std::string failed = uri ? uri : "";
  if (window->certificate_retry_ == CertificateRetry::Loading && window->certificate_retry_uri_ == failed) {
    // Made again and failed again: a failure like any other.
    window->certificate_retry_ = CertificateRetry::None;
    return FALSE;
  }
  const std::weak_ptr<char> lifetime = window->lifetime_;
  const bool again = window->backend_.certificates().allow_again(uri, certificate, [window, lifetime, failed] {
    if (lifetime.expired() || window->destroyed_) return;
    if (window->certificate_retry_ != CertificateRetry::Waiting || window->certificate_retry_uri_ != failed) return;
    window->certificate_retry_ = CertificateRetry::Loading;
    webkit_web_view_load_uri(window->view(), failed.c_str());
  });
  // Any other certificate, or another host's: the failure as it is.
  if (!again) return FALSE;
  window->certificate_retry_ = CertificateRetry::Waiting;
  window->certificate_retry_uri_ = failed;
  return TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* why = "it crashed";
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = "it exceeded its memory limit";
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = "the program ended it";
  // Whatever load was under way went with the process.
  window->load_cancelled_ = window->load_failed_ = false;
  window->error_page_pending_ = window->error_page_loading_ = false;
  window->certificate_retry_ = CertificateRetry::None;
  const char* uri = webkit_web_view_get_uri(view);
  window->host_.on_page_failure(window->label_,
                                PageFailure{PageFailure::Kind::WebProcessEnded, uri ? uri : "", why});
}

GtkWidget* WebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (window->host_.on_new_window(window->label_, uri ? uri : "") == NewWindowDecision::Deny) return nullptr;
  return open_popup(view);
}

// ---------------------------------------------------------------- operations

Result<void> WebWindow::show() {
  if (auto r = alive(); !r) return r;
  gtk_widget_show(window_.get());
  return ok();
}

Result<void> WebWindow::hide() {
  if (auto r = alive(); !r) return r;
  gtk_widget_hide(window_.get());
  return ok();
}

Result<void> WebWindow::focus() {
  if (auto r = alive(); !r) return r;
  // Presenting a hidden window would show it: focus only a visible one.
  if (gtk_widget_get_visible(window_.get())) gtk_window_present(gtk_window());
  return ok();
}

Result<void> WebWindow::unminimize() {
  if (auto r = alive(); !r) return r;
  gtk_window_deiconify(gtk_window());
  return ok();
}

Result<void> WebWindow::center() {
  if (auto r = alive(); !r) return r;
  center_window(window_.get());
  return ok();
}

Result<void> WebWindow::request_close() {
  if (auto r = alive(); !r) return r;
  // Asked directly rather than through a delete event, which GTK sends only
  // to a realized window. Locals only after the host has answered: its close
  // handlers may already have destroyed this window.
  GObjectPtr<GtkWidget> window = window_;
  const std::string label = label_;
  BackendHost& host = host_;
  if (host.on_close_requested(label)) gtk_widget_destroy(window.get());
  return ok();
}

Result<void> WebWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_.get());
  return ok();
}

Result<bool> WebWindow::is_visible() {
  if (auto r = alive(); !r) return r.error();
  return gtk_widget_get_visible(window_.get()) != FALSE;
}

Result<bool> WebWindow::is_maximized() {
  if (auto r = alive(); !r) return r.error();
  return mapped() ? (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0 : want_maximized_;
}

Result<bool> WebWindow::is_fullscreen() {
  if (auto r = alive(); !r) return r.error();
  return mapped() ? (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0 : want_fullscreen_;
}

Result<bool> WebWindow::is_decorated() {
  if (auto r = alive(); !r) return r.error();
  return gtk_window_get_decorated(gtk_window()) != FALSE;
}

Result<PhysicalPosition> WebWindow::outer_position() {
  if (auto r = alive(); !r) return r.error();
  const GdkRectangle frame = outer_frame(window_.get());
  return to_physical(frame.x, frame.y, scale_of(window_.get()));
}

Result<PhysicalSize> WebWindow::outer_size() {
  if (auto r = alive(); !r) return r.error();
  const GdkRectangle frame = outer_frame(window_.get());
  return to_physical_size(frame.width, frame.height, scale_of(window_.get()));
}

Result<PhysicalSize> WebWindow::inner_size() {
  if (auto r = alive(); !r) return r.error();
  int width = 0;
  int height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  return to_physical_size(width, height, scale_of(window_.get()));
}

double WebWindow::scale_factor() { return scale_of(window_.get()); }

Result<Theme> WebWindow::theme() {
  if (auto r = alive(); !r) return r.error();
  return backend_.theme();
}

Result<void> WebWindow::set_outer_position(PhysicalPosition position) {
  if (auto r = alive(); !r) return r;
  const int scale = scale_of(window_.get());
  gtk_window_move(gtk_window(), to_logical(position.x, scale), to_logical(position.y, scale));
  return ok();
}

Result<void> WebWindow::set_inner_size(PhysicalSize size) {
  if (auto r = alive(); !r) return r;
  const int scale = scale_of(window_.get());
  const int width = std::max(1, to_logical(size.width, scale));
  const int height = std::max(1, to_logical(size.height, scale));
  // A window that is not resizable keeps its default size.
  if (!resizable_) gtk_window_set_default_size(gtk_window(), width, height);
  gtk_window_resize(gtk_window(), width, height);
  return ok();
}

Result<void> WebWindow::set_maximized(bool maximized) {
  if (auto r = alive(); !r) return r;
  want_maximized_ = maximized;
  if (maximized) {
    gtk_window_maximize(gtk_window());
  } else {
    gtk_window_unmaximize(gtk_window());
  }
  return ok();
}

Result<void> WebWindow::set_fullscreen(bool fullscreen) {
  if (auto r = alive(); !r) return r;
  want_fullscreen_ = fullscreen;
  if (fullscreen) {
    gtk_window_fullscreen(gtk_window());
  } else {
    gtk_window_unfullscreen(gtk_window());
  }
  return ok();
}

Result<void> WebWindow::set_decorated(bool decorated) {
  if (auto r = alive(); !r) return r;
  gtk_window_set_decorated(gtk_window(), decorated ? TRUE : FALSE);
  return ok();
}

Result<void> WebWindow::eval_script(const std::string& script) {
  if (auto r = alive(); !r) return r;
  run_without_result(view(), script, nullptr);
  return ok();
}

Result<void> WebWindow::deliver_event(const std::string& record_json) {
  if (auto r = alive(); !r) return r;
  run_in_bridge_world(view(), event_delivery_script(record_json, document_));
  return ok();
}

Result<void> WebWindow::set_zoom(double factor) {
  if (auto r = alive(); !r) return r;
  if (!std::isfinite(factor) || factor <= 0) return make_error("invalid zoom factor");
  webkit_web_view_set_zoom_level(view(), factor);
  return ok();
}

Result<void> WebWindow::print() {
  if (auto r = alive(); !r) return r;
  // Once an exit has begun no dialog opens to hold it up: the exit saves
  // what it saves without asking anyone.
  if (backend_.quitting()) return ok();
  // The dialog runs a loop of its own: start it from the main loop, not from
  // inside whatever asked for it, with references that outlive this window.
  // The exit may have begun by then (the dispatcher's work queued behind the
  // loop's end still runs), which opens no dialog either.
  GObjectPtr<GtkWidget> window = window_;
  GObjectPtr<GtkWidget> view = view_;
  GtkBackend* backend = &backend_;
  if (!backend_.post([backend, window, view] {
        if (!backend->quitting()) run_print_dialog(window.get(), view.get());
      })) {
    return make_error("runtime error: the event loop has ended");
  }
  return ok();
}

Result<void> WebWindow::show_error_page(const ErrorPage& page) {
  if (auto r = alive(); !r) return r;
  // Loaded as the page it stands for, so that reloading it loads that page.
  const char* current = webkit_web_view_get_uri(view());
  const std::string uri = !page.retry_url.empty() ? page.retry_url : (current ? current : "about:blank");
  error_page_pending_ = true;
  const std::string html = error_page_html(page);
  webkit_web_view_load_alternate_html(view(), html.c_str(), uri.c_str(), uri.c_str());
  return ok();
}

std::string WebWindow::current_url() {
  const char* uri = webkit_web_view_get_uri(view());
  return uri ? uri : "";
}

}  // namespace platform::gtk
