// End-to-end test pieces, shared by every test under tests/e2e that drives
// the platform in-process (rather than the program as a child process, as
// e2e_program.hpp does): the application on the GTK
// backend with the shell's real context (shell::build_app_context, so the
// real access table, pages and policy), shell::dispatch_command as its page
// command handler unless told otherwise, and the stand-in's certificate
// trusted for every stand-in host, as the program does in a test build.
//
// The calling thread becomes the application's main thread: build windows and
// wait (e2e_loop.hpp) from that thread.
#pragma once

#include "platform/core/app.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test::e2e {

// Wraps the context's gate: every decision stays the wrapped gate's, and
// what the gate was shown of each call (from the backend's own records,
// never from the page) is kept with the decision.
class ObservedGate final : public platform::CommandGate {
 public:
  struct Decision {
    std::string command;
    std::string window;
    std::string url;
    bool local = false;
    bool admitted = false;
  };

  explicit ObservedGate(std::shared_ptr<const platform::CommandGate> inner) : inner_(std::move(inner)) {}
  std::optional<platform::Admission> check_command_access(const platform::CallOrigin& origin) const override;

  // Every decision so far, oldest first; `from` skips the first ones (a mark
  // taken earlier with size()).
  std::vector<Decision> decisions(std::size_t from = 0) const;
  std::size_t size() const;

 private:
  std::shared_ptr<const platform::CommandGate> inner_;
  mutable std::mutex mutex_;
  mutable std::vector<Decision> decisions_;
};

struct E2eAppOptions {
  // The page command handler; empty: shell::dispatch_command.
  platform::CommandHandler invoke_handler;
  // Wraps the real gate in an ObservedGate, kept here.
  bool observe_gate = false;
  // Runs on the builder after the defaults.
  std::function<void(platform::Builder&)> configure;
  // Wraps the context's gate (inside the ObservedGate, when that is asked for too).
  std::function<std::shared_ptr<const platform::CommandGate>(std::shared_ptr<const platform::CommandGate>)> wrap_gate;
  // False: pages get no page API scripts (no page API object at all).
  bool page_api = true;
};

struct E2eApp {
  std::optional<platform::App> app;
  std::shared_ptr<ObservedGate> gate;  // with observe_gate only
  // How many holders the application had right after it was built; a task
  // still running holds one more (see release_app in e2e_loop.hpp).
  long idle_holders = 0;

  platform::AppHandle handle() const { return app->handle(); }
};

// shell::dispatch_command with no command bodies: an admitted program command
// is answered "Command … not found" and nothing runs (no dialog, no print),
// so gate tests see the gate's decision and nothing else.
platform::CommandHandler dispatch_without_bodies();

// Builds the application; throws when it cannot be built.
E2eApp make_e2e_app(E2eAppOptions options = {});

}  // namespace test::e2e
