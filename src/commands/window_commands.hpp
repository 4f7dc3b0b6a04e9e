// The commands that act on the main window and its page: print, save a file
// through the save dialog, zoom, and the badge count.
#pragma once

#include "commands/dispatch.hpp"

namespace shell {

CommandResult qv_print(const platform::AppHandle& app, const platform::CommandCall& call);
// Waits for the save dialog's answer without holding a thread.
platform::Task<CommandResult> qv_save_pdf(const platform::AppHandle& app, const platform::CommandCall& call);
CommandResult qv_zoom_in(const platform::AppHandle& app, const platform::CommandCall& call);
CommandResult qv_zoom_out(const platform::AppHandle& app, const platform::CommandCall& call);
CommandResult qv_zoom_reset(const platform::AppHandle& app, const platform::CommandCall& call);
CommandResult qv_set_badge(const platform::AppHandle& app, const platform::CommandCall& call);

// The save dialog of qv_save_pdf: the proposed name and one "PDF" filter,
// nothing else (no title, folder or owning window).
platform::SaveDialogSpec save_pdf_dialog(const std::string& filename);

}  // namespace shell
