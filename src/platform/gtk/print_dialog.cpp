#include "platform/gtk/print_dialog.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"

#include <cstring>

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

void cancel_print_dialogs() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = static_cast<GtkWidget*>(item->data);
    // WebKit's print operation makes the dialog itself; its type is GTK's
    // print dialog, known here by name (no header of GTK's print dialogs is used).
    if (std::strcmp(type_name_of(window), "GtkPrintUnixDialog") == 0 && gtk_widget_get_visible(window)) {
      gtk_dialog_response(as_dialog(window), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(toplevels);
}

}  // namespace platform::gtk
