/*
 * Restores and saves each window's state, keyed by its label. The records are read from the state
 * file in the roaming data folder at first need and then kept in `saved_`, which every later call
 * shares. `on_window_created` applies a window's record. `on_window_closing` captures a window's
 * state into its record, and `on_exit` captures every open window the same way and writes the
 * whole map back. So a window closed before the exit keeps its closing state in the saved file.
 */
#include "platform/plugins/window_state.hpp"

#include <cstdio>

namespace platform::plugins {
namespace {

// Fails when the roaming data folder cannot be resolved; otherwise the configured file name is
// joined to it.
Result<std::filesystem::path> state_file(const AppHandle& app, const WindowStateSettings& settings) {
  auto dir = app.roaming_data_dir();
  if (!dir) return dir.error();
  return *dir / settings.file_name;
}

// A monitor holds the point when it lies in its half-open rectangle. For a monitor at (1920, 0)
// that is 1920 wide, x = 3839 is inside and x = 3840 is not. The bounds are widened to 64 bits, so
// left plus width cannot overflow. An unavailable monitor list answers false.
bool on_present_monitor(const AppHandle& app, PhysicalPosition position) {
  auto monitors = app.monitors();
  if (!monitors) return false;
  for (const auto& m : *monitors) {
    const std::int64_t left = m.position.x;
    const std::int64_t top = m.position.y;
    if (position.x >= left && position.x < left + m.size.width && position.y >= top &&
        position.y < top + m.size.height) {
      return true;
    }
  }
  return false;
}

// The window's state now, over its previous record. A maximised or
// full-screen window keeps the position and size it had before (those it
// returns to), when they are known.
SavedWindow capture(const Window& window, SavedWindow saved, const TrackedKinds& tracked) {
  auto maximized = window.is_maximized();
  auto fullscreen = window.is_fullscreen();
  if (tracked.maximized && maximized) saved.maximized = *maximized;
  if (tracked.fullscreen && fullscreen) saved.fullscreen = *fullscreen;
  if (tracked.decorations) {
    if (auto decorated = window.is_decorated()) saved.decorated = *decorated;
  }
  // A failed query counts as not maximised and not full-screen. Position and size are overwritten
  // only in the normal state, or when the record has none yet: a maximised window keeps its saved
  // geometry, but its first capture takes the current one.
  const bool normal = !(maximized && *maximized) && !(fullscreen && *fullscreen);
  if (tracked.position) {
    if (auto position = window.outer_position(); position && (normal || !saved.position)) saved.position = *position;
  }
  if (tracked.size) {
    if (auto size = window.inner_size(); size && (normal || !saved.size)) saved.size = *size;
  }
  return saved;
}

}  // namespace

WindowStatePlugin::WindowStatePlugin(WindowStateSettings settings)
    : state_(std::make_shared<WindowState>(std::move(settings))) {}

void WindowStatePlugin::initialize(const AppHandle& app) { (void)app.manage(state_); }

SavedWindows& WindowStatePlugin::saved(const AppHandle& app) {
  // Only the first call reads the file. If the path cannot be resolved, the cache holds an empty
  // map and is never retried.
  if (!saved_) {
    auto file = state_file(app, state_->settings());
    saved_ = file ? read_window_states(*file) : SavedWindows{};
  }
  return *saved_;
}

void WindowStatePlugin::on_window_created(const Window& window) {
  const auto& records = saved(window.app());
  auto it = records.find(window.label());
  if (it == records.end()) return;
  const SavedWindow& record = it->second;
  const TrackedKinds& tracked = state_->settings().tracked;
  // Each result is ignored: what cannot be restored keeps the window's own.
  if (tracked.decorations && record.decorated) (void)window.set_decorated(*record.decorated);
  // The position is restored only when its top-left corner lies on a present monitor, so a window
  // saved on a display that is gone keeps its own position.
  if (tracked.position && record.position && on_present_monitor(window.app(), *record.position)) {
    (void)window.set_outer_position(*record.position);
  }
  if (tracked.size && record.size) (void)window.set_inner_size(*record.size);
  // Position and size are set before the maximised and full-screen states.
  if (tracked.maximized && record.maximized) (void)window.set_maximized(*record.maximized);
  if (tracked.fullscreen && record.fullscreen) (void)window.set_fullscreen(*record.fullscreen);
}

// A window closed or destroyed before the exit keeps the state it had then.
void WindowStatePlugin::on_window_closing(const Window& window) {
  auto& records = saved(window.app());
  // `operator[]` inserts an empty record for a label seen for the first time, so `capture` then
  // starts from nothing.
  records[window.label()] = capture(window, records[window.label()], state_->settings().tracked);
}

void WindowStatePlugin::on_exit(const AppHandle& app) {
  auto windows = app.windows();
  // No open window and nothing read or captured means there is nothing to write; this also skips
  // reading the file.
  if (windows.empty() && (!saved_ || saved_->empty())) return;
  auto& records = saved(app);
  for (const auto& window : windows) {
    records[window.label()] = capture(window, records[window.label()], state_->settings().tracked);
  }
  auto file = state_file(app, state_->settings());
  // A failure to resolve the path becomes the write result, so both failures are reported on the
  // same line.
  auto written = file ? write_window_states(*file, records) : Result<void>(file.error());
  if (!written) std::fprintf(stderr, "window state: cannot save: %s\n", written.message().c_str());
}

}  // namespace platform::plugins
