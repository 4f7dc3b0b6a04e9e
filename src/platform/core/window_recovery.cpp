// A window whose page failed: the report to the window's own handler, and
// the two ways back (load the page again, or show an error page instead).
#include "platform/core/app.hpp"
#include "platform/core/app_core.hpp"

namespace platform {

Result<void> Window::reload_page() const {
  return app_.core().window_request(label_, [](WindowRecord& r) { return r.native->reload(false); });
}

Result<void> Window::show_error_page(ErrorPage page) const {
  return app_.core().window_request(label_, [page = std::move(page)](WindowRecord& r) {
    return r.native->show_error_page(page);
  });
}

void AppCore::on_page_failure(const std::string& label, const PageFailure& failure) {
  auto record = find(label);
  if (!record || !record->on_page_failure) return;
  record->on_page_failure(Window(handle(), label), failure);
}

}  // namespace platform
