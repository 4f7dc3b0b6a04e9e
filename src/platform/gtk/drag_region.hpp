// A page that serves as its window's drag handle. WebKitGTK ignores the CSS
// app-region properties, so the press is judged in two halves: the native
// side keeps the view's last primary-button press while the button is down,
// and a script in the bridge world, which page scripts cannot reach, tells
// it when that press landed outside controls and outside elements marked
// data-no-drag. Only a real press held at that moment moves the window.
#pragma once

#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace platform::gtk {

class DragRegion {
 public:
  // Watches the view's presses and its pages' verdicts until destroyed.
  DragRegion(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* manager);
  ~DragRegion();
  DragRegion(const DragRegion&) = delete;
  DragRegion& operator=(const DragRegion&) = delete;

 private:
  struct Press {
    double x_root;
    double y_root;
    guint32 time;
  };

  static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_verdict(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);

  GtkWidget* window_;
  WebKitUserContentManager* manager_;
  std::optional<Press> held_;
  SignalGroup signals_;
};

}  // namespace platform::gtk
