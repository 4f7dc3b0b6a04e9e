// The window-state plug-in: restores each window's saved state when the
// window is created and saves every window's state when the application
// exits through the event loop. It never shows, hides or focuses a window.
#pragma once

#include "platform/core/app.hpp"
#include "platform/plugins/window_state_file.hpp"

#include <optional>
#include <string>

namespace platform::plugins {

struct TrackedKinds {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool fullscreen = true;
  bool decorations = true;
};

struct WindowStateSettings {
  std::string file_name = ".window-state.json";  // in the roaming data folder
  TrackedKinds tracked;
};

class WindowState {
 public:
  explicit WindowState(WindowStateSettings settings) : settings_(std::move(settings)) {}
  const WindowStateSettings& settings() const { return settings_; }

 private:
  WindowStateSettings settings_;
};

class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateSettings settings = {});

  std::string_view name() const override { return "window-state"; }
  void initialize(const AppHandle& app) override;
  void on_window_created(const Window& window) override;
  void on_window_closing(const Window& window) override;
  void on_exit(const AppHandle& app) override;

 private:
  // The records, read from the file at the first call. Main thread.
  SavedWindows& saved(const AppHandle& app);

  std::shared_ptr<WindowState> state_;
  std::optional<SavedWindows> saved_;
};

}  // namespace platform::plugins
