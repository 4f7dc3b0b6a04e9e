// Printing a web view's page through GTK's print dialog.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

// Runs the print dialog for the view over its window, and prints what the
// user chose. Returns when the dialog closes; the print job holds its own
// reference until it has finished.
void run_print_dialog(GtkWidget* window, GtkWidget* view);

// Cancels every print dialog that is open. The dialog runs in a main loop of
// its own, nested in the application's, which cannot end before it: the
// application's exit closes it first, as the user's Cancel would.
void cancel_print_dialogs();

}  // namespace platform::gtk
