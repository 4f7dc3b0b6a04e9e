// The application's badge count, asked of a window: handed to the main
// thread, where the backend sends it.
#include "platform/core/app.hpp"
#include "platform/core/app_core.hpp"

namespace platform {

Result<void> Window::set_app_badge(std::optional<std::int64_t> count) const {
  auto core = app_.core_ptr();
  return core->window_request(label_, [core, count](WindowRecord&) { return core->backend->set_badge(count); });
}

}  // namespace platform
