// The save dialog and the message dialogs of the GTK backend.
#pragma once

#include "platform/core/backend.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

namespace platform::gtk {

// A GtkFileChooserNative in save mode over the parent (none: no owner);
// done runs once, with the chosen location or none.
void run_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec,
                     std::function<void(std::optional<SaveLocation>)> done);

// A GtkFileChooserNative that opens files (or folders) over the parent;
// done runs once, with the chosen locations or none.
void run_open_dialog(GtkWindow* parent, const OpenDialogSpec& spec,
                     std::function<void(std::optional<std::vector<SaveLocation>>)> done);

// A modal GtkMessageDialog over the parent showing the message as plain
// text; done runs once, true for OK or Yes. A dialog that goes without an
// answer (its parent destroyed) counts as cancelled.
void run_message_dialog(GtkWindow* parent, const MessageDialogSpec& spec, std::function<void(bool)> done);

}  // namespace platform::gtk
