#include "platform/gtk/print_dialog.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"

namespace platform::gtk {
namespace {

void on_finished(WebKitPrintOperation* operation, gpointer) { g_object_unref(operation); }

}  // namespace

void run_print_dialog(GtkWidget* window, GtkWidget* view) {
  WebKitPrintOperation* operation = webkit_print_operation_new(as_web_view(view));
  connect_for_life(operation, "finished", &on_finished, nullptr);
  // Only a job that was started emits "finished" (after "failed" too).
  if (webkit_print_operation_run_dialog(operation, as_gtk_window(window)) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_object_unref(operation);
  }
}

}  // namespace platform::gtk
