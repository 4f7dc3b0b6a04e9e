// The application handle's queries and requests, passed to the core.
#include "platform/core/app_handle.hpp"

#include "platform/core/app_core.hpp"
#include "platform/os/paths.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace platform {

// Asks the C++ ABI to demangle the type's name and falls back to the mangled name when the status
// is nonzero or no buffer comes back. The buffer is malloc'd, so it must be released with
// std::free, which does nothing when demangling failed and the pointer is null.
std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  return name;
}

const AppContext& AppHandle::context() const { return core_->context; }
const std::vector<std::string>& AppHandle::args() const { return core_->args; }
const std::string& AppHandle::working_dir() const { return core_->working_dir; }
StateManager& AppHandle::states() const { return *core_->states; }

std::optional<Window> AppHandle::find_window(std::string_view label) const {
  // A Window is built from this handle and the label only after the core confirms the label
  // exists; otherwise the result is empty.
  if (!core_->find(std::string(label))) return std::nullopt;
  return Window(*this, std::string(label));
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  for (const auto& label : core_->window_labels()) out.emplace_back(*this, label);
  return out;
}

Result<std::vector<Monitor>> AppHandle::monitors() const {
  // The lambda captures its own copy of the shared core pointer, so the core it runs against on
  // the main thread does not depend on this handle staying alive.
  auto core = core_;
  return core_->main_thread_call<std::vector<Monitor>>([core] { return core->backend->monitors(); });
}

void AppHandle::exit(int code) const { core_->exit(code); }
Runtime& AppHandle::runtime() const { return core_->runtime(); }

// Both folders are derived from the configured identifier, so two applications with the same
// identifier share them.
Result<std::filesystem::path> AppHandle::roaming_data_dir() const {
  return platform::roaming_data_dir(core_->context.config.identifier);
}
Result<std::filesystem::path> AppHandle::local_data_dir() const {
  return platform::local_data_dir(core_->context.config.identifier);
}
bool AppHandle::is_main_thread() const { return core_->on_main(); }
bool AppHandle::run_on_main_thread(std::function<void()> fn) const { return core_->post(std::move(fn)); }
void AppHandle::register_platform_command(std::string name, PlatformCommand command) const {
  // Assigning through operator[] means a second registration under the same name replaces the
  // first.
  core_->platform_commands[std::move(name)] = std::move(command);
}

}  // namespace platform
