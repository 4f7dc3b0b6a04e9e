// The notification plug-in: desktop notifications for pages. With its
// defaults permission counts as granted, pages may show notifications, and a
// page script replaces the page's Notification interface with native ones.
#pragma once

#include "platform/core/app.hpp"

namespace platform::plugins {

struct NotificationSettings {};

class Notification {
 public:
  explicit Notification(NotificationSettings settings) : settings_(settings) {}
  const NotificationSettings& settings() const { return settings_; }

 private:
  NotificationSettings settings_;
};

// A page's notification as the desktop gets it: title and body as text, the
// icon only when it is a plain icon name (a path or URL from a page would
// have the notification service open a location the page chose).
Result<NotificationSpec> read_notification(const json& args);

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(NotificationSettings settings = {}) : settings_(settings) {}
  std::string_view name() const override { return "notification"; }
  void initialize(const AppHandle& app) override;
  std::vector<std::string> page_scripts() const override;

 private:
  NotificationSettings settings_;
};

}  // namespace platform::plugins
