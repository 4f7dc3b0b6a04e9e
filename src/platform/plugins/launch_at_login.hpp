// The launch-at-login plug-in: the login entry that starts the program.
#pragma once

#include "platform/app.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform::plugins {

struct LaunchAtLoginSettings {
  std::vector<std::string> args;          // the arguments the login entry starts the program with
  std::optional<std::string> entry_name;  // default: the product name
};

class LaunchAtLogin {
 public:
  LaunchAtLogin(std::vector<std::string> args, std::string entry_name)
      : args_(std::move(args)), entry_name_(std::move(entry_name)) {}
  const std::vector<std::string>& args() const { return args_; }
  const std::string& entry_name() const { return entry_name_; }

 private:
  std::vector<std::string> args_;
  std::string entry_name_;
};

class LaunchAtLoginPlugin final : public Plugin {
 public:
  explicit LaunchAtLoginPlugin(LaunchAtLoginSettings settings = {}) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "autostart"; }
  void initialize(const AppHandle& app) override {
    (void)app.manage(std::make_shared<LaunchAtLogin>(
        settings_.args, settings_.entry_name.value_or(app.context().config.product_name)));
  }

 private:
  LaunchAtLoginSettings settings_;
};

}  // namespace platform::plugins
