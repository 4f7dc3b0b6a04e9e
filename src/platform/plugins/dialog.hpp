// The dialog plug-in: native file and message dialogs. With its defaults it
// offers pages the message dialog and adds a page script that replaces the
// page's alert and confirm with it.
#pragma once

#include "platform/core/app.hpp"

#include <optional>

namespace platform::plugins {

struct DialogSettings {};

class Dialog {
 public:
  explicit Dialog(DialogSettings settings) : settings_(settings) {}
  const DialogSettings& settings() const { return settings_; }

  // ask_save_path: shows the save dialog on the main thread; the awaiting
  // task resumes with the user's answer, none when the dialog was cancelled
  // or closed, and holds no thread while the dialog is open. On the main
  // thread itself only an answer given at once can be taken.
  Task<Result<std::optional<SaveLocation>>> ask_save_path(AppHandle app, SaveDialogSpec spec) const;

 private:
  DialogSettings settings_;
};

// The page operations "dialog:open" and "dialog:save": the file dialogs,
// owned by the calling page's window (dialog_file_commands.cpp).
void register_file_dialog_commands(const AppHandle& app);

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(DialogSettings settings = {}) : settings_(settings) {}
  std::string_view name() const override { return "dialog"; }
  void initialize(const AppHandle& app) override;
  std::vector<std::string> page_scripts() const override;

 private:
  DialogSettings settings_;
};

}  // namespace platform::plugins
