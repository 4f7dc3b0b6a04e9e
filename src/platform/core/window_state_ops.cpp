// The window operations the window-state plug-in restores and saves with;
// carried out on the main thread like every other window operation.
#include "platform/core/app.hpp"
#include "platform/core/app_core.hpp"

namespace platform {
namespace {

// Runs a window operation that returns nothing through the core's window_request for this window's
// label, handing fn the native window held in that window's record.
Result<void> request(const Window& w, std::function<Result<void>(NativeWindow&)> fn) {
  return w.app().core().window_request(w.label(), [fn = std::move(fn)](WindowRecord& r) { return fn(*r.native); });
}

// The same for operations that return a value, through window_query; callers must write T
// explicitly, as in query<bool>, because T cannot be deduced from a lambda passed where a
// std::function is expected.
template <class T>
Result<T> query(const Window& w, std::function<Result<T>(NativeWindow&)> fn) {
  return w.app().core().window_query<T>(w.label(), [fn = std::move(fn)](WindowRecord& r) { return fn(*r.native); });
}

}  // namespace

// Each setter captures its argument by value, so the lambda holds its own copy of the value
// however late the core runs it.
Result<void> Window::set_outer_position(PhysicalPosition position) const {
  return request(*this, [position](NativeWindow& n) { return n.set_outer_position(position); });
}
Result<void> Window::set_inner_size(PhysicalSize size) const {
  return request(*this, [size](NativeWindow& n) { return n.set_inner_size(size); });
}
Result<void> Window::set_maximized(bool maximized) const {
  return request(*this, [maximized](NativeWindow& n) { return n.set_maximized(maximized); });
}
Result<void> Window::set_fullscreen(bool fullscreen) const {
  return request(*this, [fullscreen](NativeWindow& n) { return n.set_fullscreen(fullscreen); });
}
Result<void> Window::set_decorated(bool decorated) const {
  return request(*this, [decorated](NativeWindow& n) { return n.set_decorated(decorated); });
}

// The getters capture nothing; each returns what the native window reports, inside the Result that
// the core's query returns.
Result<bool> Window::is_maximized() const { return query<bool>(*this, [](NativeWindow& n) { return n.is_maximized(); }); }
Result<bool> Window::is_fullscreen() const {
  return query<bool>(*this, [](NativeWindow& n) { return n.is_fullscreen(); });
}
Result<bool> Window::is_decorated() const { return query<bool>(*this, [](NativeWindow& n) { return n.is_decorated(); }); }
Result<PhysicalSize> Window::inner_size() const {
  return query<PhysicalSize>(*this, [](NativeWindow& n) { return n.inner_size(); });
}

}  // namespace platform
