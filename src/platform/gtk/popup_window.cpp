/*
 * Builds a pop-up window for a page: a web view related to the opener, inside a new toplevel
 * window whose title follows the view's. The window is sized and shown only when WebKit signals
 * ready-to-show, destroyed when the page closes itself, and at each committed load the bridge is
 * told to refuse calls.
 */
#include "platform/gtk/popup_window.hpp"

#include "platform/gtk/bridge.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_casts.hpp"
#include "platform/gtk/local_navigation_guard.hpp"

namespace platform::gtk {
namespace {

constexpr int DEFAULT_WIDTH = 800;
constexpr int DEFAULT_HEIGHT = 600;

void on_ready_to_show(WebKitWebView* view, gpointer window) {
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  // A size the page did not give is 0 and takes the default: window.open with width 400 and no
  // height gives a 400x600 window.
  gtk_window_set_default_size(as_gtk_window(as_widget(window)), geometry.width > 0 ? geometry.width : DEFAULT_WIDTH,
                              geometry.height > 0 ? geometry.height : DEFAULT_HEIGHT);
  gtk_widget_show(as_widget(window));
}

void on_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(as_widget(window)); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Runs at every commit, so each document the pop-up loads gets the refusal.
  if (event == WEBKIT_LOAD_COMMITTED) run_in_bridge_world(view, bridge_refuse_script());
}

}  // namespace

GtkWidget* open_popup(WebKitWebView* opener) {
  GtkWidget* view = webkit_web_view_new_with_related_view(opener);
  guard_popup_navigation(as_web_view(view), opener);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(as_container(window), view);
  gtk_widget_show(view);
  g_object_bind_property(view, "title", window, "title", G_BINDING_DEFAULT);
  // The window is GTK's until destroyed; the view, and with it these
  // handlers, die with the window.
  connect_for_life(view, "ready-to-show", &on_ready_to_show, window);
  connect_for_life(view, "close", &on_close, window);
  connect_for_life(view, "load-changed", &on_load_changed, nullptr);
  return view;
}

}  // namespace platform::gtk
