// The notification plug-in: registered with its defaults; it offers nothing
// the shell calls.
#pragma once

#include "platform/app.hpp"

namespace platform::plugins {

struct NotificationSettings {};

class Notification {
 public:
  explicit Notification(NotificationSettings settings) : settings_(settings) {}
  const NotificationSettings& settings() const { return settings_; }

 private:
  NotificationSettings settings_;
};

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(NotificationSettings settings = {}) : settings_(settings) {}
  std::string_view name() const override { return "notification"; }
  void initialize(const AppHandle& app) override { (void)app.manage(std::make_shared<Notification>(settings_)); }

 private:
  NotificationSettings settings_;
};

}  // namespace platform::plugins
