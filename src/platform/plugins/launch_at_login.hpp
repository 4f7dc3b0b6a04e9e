// The launch-at-login plug-in: the login entry that starts the program, an
// XDG autostart desktop entry in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart). A missing entry, or one that sets Hidden=true, is
// not enabled. Pages reach it as "autostart:enable", "autostart:disable"
// and "autostart:is_enabled".
#pragma once

#include "platform/core/app.hpp"

#include <filesystem>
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

  // The entry's file.
  Result<std::filesystem::path> entry_path() const;
  // query_autostart: whether the entry exists and is enabled.
  Result<bool> query_autostart() const;
  // enable_autostart: writes the entry (replacing one there) for this
  // program, as /proc/self/exe names it, with the arguments.
  Result<void> enable_autostart() const;
  // disable_autostart: removes the entry; none there is no failure.
  Result<void> disable_autostart() const;

 private:
  std::vector<std::string> args_;
  std::string entry_name_;
};

class LaunchAtLoginPlugin final : public Plugin {
 public:
  explicit LaunchAtLoginPlugin(LaunchAtLoginSettings settings = {}) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "autostart"; }
  void initialize(const AppHandle& app) override;

 private:
  LaunchAtLoginSettings settings_;
};

}  // namespace platform::plugins
