// Checked casts between GTK and WebKit instance types. GLib's cast macros
// expand to C casts; they are wrapped here, once, so that the rest of the
// backend builds without C-style casts.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

// Each wrapper hands the pointer to GLib's own macro. Unless cast checks are turned off at build
// time, the macro checks the instance's type at run time and logs a critical warning on a
// mismatch. The pointer comes back unchanged either way, so a wrong cast still reaches the caller.
inline ::GtkWindow* as_gtk_window(GtkWidget* widget) { return GTK_WINDOW(widget); }
inline GtkContainer* as_container(GtkWidget* widget) { return GTK_CONTAINER(widget); }
// This takes a gpointer because signal handlers and object data hand over untyped instances; the
// check then also catches a pointer that is not a widget.
inline GtkWidget* as_widget(gpointer instance) { return GTK_WIDGET(instance); }
inline WebKitWebView* as_web_view(GtkWidget* widget) { return WEBKIT_WEB_VIEW(widget); }
inline WebKitNavigationPolicyDecision* as_navigation_decision(WebKitPolicyDecision* decision) {
  return WEBKIT_NAVIGATION_POLICY_DECISION(decision);
}
inline WebKitWebsiteDataManager* as_data_manager(GObject* object) { return WEBKIT_WEBSITE_DATA_MANAGER(object); }
inline GtkStyleProvider* as_style_provider(GtkCssProvider* provider) { return GTK_STYLE_PROVIDER(provider); }
// This is an interface cast: the check asks whether the instance's type implements the file
// chooser interface, not whether it derives from some class.
inline GtkFileChooser* as_file_chooser(gpointer instance) { return GTK_FILE_CHOOSER(instance); }
inline GtkNativeDialog* as_native_dialog(gpointer instance) { return GTK_NATIVE_DIALOG(instance); }
inline GtkDialog* as_dialog(GtkWidget* widget) { return GTK_DIALOG(widget); }
// The name is the one registered with the type system, which owns the string; the caller must not
// free it.
inline const char* type_name_of(gpointer instance) { return G_OBJECT_TYPE_NAME(instance); }
inline GAppLaunchContext* as_launch_context(GdkAppLaunchContext* context) { return G_APP_LAUNCH_CONTEXT(context); }
// Menus.
inline GtkMenu* as_menu(GtkWidget* widget) { return GTK_MENU(widget); }
inline GtkMenuShell* as_menu_shell(GtkWidget* widget) { return GTK_MENU_SHELL(widget); }
inline GtkCheckMenuItem* as_check_menu_item(GtkWidget* widget) { return GTK_CHECK_MENU_ITEM(widget); }
inline GtkMenuItem* as_menu_item(GtkWidget* widget) { return GTK_MENU_ITEM(widget); }
inline GtkLabel* as_label(GtkWidget* widget) { return GTK_LABEL(widget); }
inline GtkBox* as_box(GtkWidget* widget) { return GTK_BOX(widget); }
inline GObject* as_object(gpointer instance) { return G_OBJECT(instance); }
inline GDBusConnection* as_dbus_connection(GObject* object) { return G_DBUS_CONNECTION(object); }

#pragma GCC diagnostic pop

}  // namespace platform::gtk
