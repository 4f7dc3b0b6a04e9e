// A test application on the in-memory backend with a manual run time.
#pragma once

#include "platform/core/app.hpp"
#include "platform/memory/memory_backend.hpp"

#include <memory>

namespace test {

// A gate that admits every call.
class AdmitAll final : public platform::CommandGate {
 public:
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin&) const override {
    return platform::Admission{};
  }
};

struct MemoryApp {
  platform::memory::MemoryBackend* backend = nullptr;  // owned by the app
  std::shared_ptr<platform::ManualRuntime> runtime = std::make_shared<platform::ManualRuntime>();
  std::optional<platform::App> app;

  platform::AppHandle handle() const { return app->handle(); }
  // Runs posted main-thread work and ready tasks until both are idle.
  void settle() {
    while (backend->pump() + runtime->run_ready() > 0) {
    }
  }
  void advance(platform::Duration d) {
    runtime->advance(d);
    settle();
  }
};

// A minimal context: identifier, identity and an admit-all gate unless given.
platform::AppContext minimal_context();

// Builds the app; `configure` may register plug-ins, states and handlers.
MemoryApp make_memory_app(platform::AppContext context,
                          const std::function<void(platform::Builder&)>& configure = {});

}  // namespace test
