// The dialog plug-in: native file and message dialogs.
#pragma once

#include "platform/app.hpp"

namespace platform::plugins {

struct DialogSettings {};

class Dialog {
 public:
  explicit Dialog(DialogSettings settings) : settings_(settings) {}
  const DialogSettings& settings() const { return settings_; }

 private:
  DialogSettings settings_;
};

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(DialogSettings settings = {}) : settings_(settings) {}
  std::string_view name() const override { return "dialog"; }
  void initialize(const AppHandle& app) override { (void)app.manage(std::make_shared<Dialog>(settings_)); }

 private:
  DialogSettings settings_;
};

}  // namespace platform::plugins
