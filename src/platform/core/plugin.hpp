// A plug-in: code that joins the application while it is built and hears
// of its windows and its exit.
#pragma once

#include "platform/core/window.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------- plug-ins

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, in registration order.
  virtual void initialize(const AppHandle& app) { (void)app; }
  // Each window, right after it is created and before it is shown.
  virtual void on_window_created(const Window& window) { (void)window; }
  // A window about to be closed or destroyed, while it can still be read.
  virtual void on_window_closing(const Window& window) { (void)window; }
  // The exit through the event loop, before the process ends; in reverse
  // order of registration.
  virtual void on_exit(const AppHandle& app) { (void)app; }
  // Scripts added to every page after the page API scripts.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

}  // namespace platform
