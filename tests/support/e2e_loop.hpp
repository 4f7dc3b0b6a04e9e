// End-to-end test pieces, shared by every test under tests/e2e: waiting for
// the stand-in's report lines while the GTK loop runs, and windows opened and
// closed from the main thread. Header only: it needs GLib, which only the
// GUI and end-to-end programs link. Every wait is bounded by its timeout and
// ends as soon as its condition holds (test::gui::wait_until).
#pragma once

#include "platform/core/app.hpp"
#include "support/e2e_app.hpp"
#include "support/e2e_standin.hpp"
#include "support/gui_loop.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace test::e2e {

using namespace std::chrono_literals;

// Runs the GTK loop until the report log holds a line for which `match`
// holds; that line, or nothing at the deadline.
inline std::optional<platform::json> wait_for_line(ReportLog& log,
                                                   const std::function<bool(const platform::json&)>& match,
                                                   std::chrono::milliseconds timeout = 30s) {
  std::optional<platform::json> found;
  test::gui::wait_until([&] { return (found = log.find(match)).has_value(); }, timeout);
  return found;
}

// Opens a window on the page; `init_script` (if any) runs in the page's own
// world at document start of its top frame, after the page API scripts.
inline platform::Window open_window(const platform::AppHandle& app, const std::string& label,
                                    platform::WebviewUrl url, const std::string& init_script = "") {
  platform::WindowBuilder builder(app, label, std::move(url));
  builder.inner_size(640, 480);
  if (!init_script.empty()) builder.initialization_script(init_script, true);
  auto window = builder.build();
  if (!window) throw std::runtime_error("window " + label + ": " + window.message());
  return *window;
}

inline platform::Window open_window(const platform::AppHandle& app, const std::string& label, const std::string& url,
                                    const std::string& init_script = "") {
  auto parsed = platform::Url::parse(url);
  if (!parsed) throw std::runtime_error("not a URL: " + url);
  return open_window(app, label, platform::WebviewUrl::external(*parsed), init_script);
}

// Destroys the window and runs the loop until the application has let it go.
inline bool close_window(const platform::Window& window, std::chrono::milliseconds timeout = 10s) {
  (void)window.destroy();
  const platform::AppHandle& app = window.app();
  const std::string label = window.label();
  return test::gui::wait_until([&] { return !app.find_window(label); }, timeout);
}

// A window that is closed (and waited for) when the object goes, so that a
// failed assertion does not leave its label taken for the next test.
class ScopedWindow {
 public:
  explicit ScopedWindow(platform::Window window) : window_(std::move(window)) {}
  ~ScopedWindow() { close_window(window_); }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

  const platform::Window& window() const { return window_; }

 private:
  platform::Window window_;
};

// Closes every window, runs the loop until the tasks of answered calls (which
// end on the run time's worker threads, each holding the application) have
// let the application go, and then lets it go here, on the main thread, where
// its web views must be destroyed. False when something still held it at
// the deadline; it is let go all the same.
inline bool release_app(E2eApp& app, std::chrono::milliseconds timeout = 10s) {
  if (!app.app) return true;
  for (const auto& window : app.handle().windows()) close_window(window);
  bool idle;
  {
    const platform::AppHandle handle = app.handle();
    idle = test::gui::wait_until([&] { return handle.core_ptr().use_count() - 1 <= app.idle_holders; }, timeout);
  }
  app.app.reset();
  return idle;
}

}  // namespace test::e2e
