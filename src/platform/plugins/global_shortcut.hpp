// The global-shortcut plug-in: system-wide key combinations.
#pragma once

#include "platform/app.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform::plugins {

enum class ShortcutState { Pressed, Released };
using ShortcutHandler = std::function<void(const AppHandle&, const std::string& shortcut, ShortcutState)>;

struct GlobalShortcutSettings {
  std::vector<std::string> shortcuts;  // registered at start
  ShortcutHandler handler;             // for those; may be empty
};

class GlobalShortcut {
 public:
  explicit GlobalShortcut(GlobalShortcutSettings settings) : settings_(std::move(settings)) {}
  const GlobalShortcutSettings& settings() const { return settings_; }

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
