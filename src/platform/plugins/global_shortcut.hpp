// The global-shortcut plug-in: system-wide key combinations.
#pragma once

#include "platform/core/app.hpp"
#include "platform/base/menu_types.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform::plugins {

using ShortcutState = platform::ShortcutState;
// The shortcut's text (Shortcut::text) and whether it was pressed or released.
using ShortcutHandler = std::function<void(const AppHandle&, const std::string& shortcut, ShortcutState)>;

struct GlobalShortcutSettings {
  std::vector<std::string> shortcuts;  // registered at start
  ShortcutHandler handler;             // for those; may be empty
};

class GlobalShortcut {
 public:
  explicit GlobalShortcut(GlobalShortcutSettings settings) : settings_(std::move(settings)) {}
  const GlobalShortcutSettings& settings() const { return settings_; }

  // register_global_shortcut: the handler runs on the main thread for each
  // press (and release, where the system reports one) until the process
  // ends. Fails with the system's reason, for instance when another program
  // holds the combination. Waits for the main thread.
  Result<void> register_global_shortcut(const AppHandle& app, const Shortcut& shortcut, ShortcutHandler handler) const;

 private:
  GlobalShortcutSettings settings_;
};

class GlobalShortcutPlugin final : public Plugin {
 public:
  explicit GlobalShortcutPlugin(GlobalShortcutSettings settings = {}) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "global-shortcut"; }
  void initialize(const AppHandle& app) override { (void)app.manage(std::make_shared<GlobalShortcut>(settings_)); }

 private:
  GlobalShortcutSettings settings_;
};

}  // namespace platform::plugins
