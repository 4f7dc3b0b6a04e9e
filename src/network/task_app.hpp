// The application as a background task of its own run time holds it: a weak
// reference, so the task (which lives inside the application's run time)
// does not keep the application alive.
#pragma once

#include "platform/core/app.hpp"

#include <memory>
#include <optional>

namespace shell {

class TaskApp {
 public:
  explicit TaskApp(const platform::AppHandle& app) : core_(app.core_ptr()) {}
  // The application, or none once it is gone.
  std::optional<platform::AppHandle> get() const {
    if (auto core = core_.lock()) return platform::AppHandle(std::move(core));
    return std::nullopt;
  }

 private:
  std::weak_ptr<platform::AppCore> core_;
};

}  // namespace shell
