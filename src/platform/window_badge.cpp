#include "platform/app.hpp"
#include "platform/app_core.hpp"

#include <variant>

namespace platform {

Result<void> Window::set_app_badge(std::optional<std::int64_t> count) const {
  auto core = app_.core_ptr();
  auto answer = core->main_thread_call<std::monostate>([core, label = label_, count]() -> Result<std::monostate> {
    auto record = core->find(label);
    if (!record || !record->native) return window_not_found_error();
    auto result = core->backend->set_badge(count);
    if (!result) return result.error();
    return std::monostate{};
  });
  if (!answer) return answer.error();
  return ok();
}

}  // namespace platform
