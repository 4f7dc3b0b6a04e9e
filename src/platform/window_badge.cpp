/*
 * Passes the optional badge count to the backend's set_badge, run through the core's
 * window_request for this window's label.
 */
#include "platform/app.hpp"
#include "platform/app_core.hpp"

namespace platform {

Result<void> Window::set_app_badge(std::optional<std::int64_t> count) const {
  auto core = app_.core_ptr();
  return core->window_request(label_, [core, count](WindowRecord&) { return core->backend->set_badge(count); });
}

}  // namespace platform
