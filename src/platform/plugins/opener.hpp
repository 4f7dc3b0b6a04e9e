// The opener plug-in: hands URLs to the system's default handlers. Its
// settings are the "opener" entry of the context's plug-in settings.
#pragma once

#include "platform/app.hpp"

namespace platform::plugins {

class Opener {
 public:
  explicit Opener(json settings) : settings_(std::move(settings)) {}
  // The "opener" entry as configured; null when the context has none.
  const json& settings() const { return settings_; }

 private:
  json settings_;
};

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  void initialize(const AppHandle& app) override {
    const auto& entries = app.context().config.plug_in_settings;
    auto entry = entries.find(std::string(name()));
    (void)app.manage(std::make_shared<Opener>(entry == entries.end() ? json() : entry->second));
  }
};

}  // namespace platform::plugins
