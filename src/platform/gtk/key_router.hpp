// A window's keys for the host, around the web view's own handling.
//
// WebKitGTK sends every key press of the focused web view to the page and
// stops it there; a key the page did not handle (its keydown not cancelled,
// no default action taken) comes back: WebKit dispatches the same event
// again and lets it pass the view. So the window hears each key twice at
// most: before the page (the handler that runs ahead of GTK's own key
// handling), and after it (the handler that runs last, reached only when
// nothing took the key). The host gets both.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace platform::gtk {

// The key of a press as the platform names it (keys.hpp); none for a
// modifier on its own.
std::optional<Shortcut> shortcut_of(const GdkEventKey& event);

class KeyRouter {
 public:
  KeyRouter(GtkWidget* window, BackendHost& host, std::string label);

 private:
  static gboolean on_before(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_after(GtkWidget* widget, GdkEventKey* event, gpointer self);
  gboolean route(const GdkEventKey& event, KeyPhase phase);

  BackendHost& host_;
  const std::string label_;
  SignalConnection before_;
  SignalConnection after_;
};

}  // namespace platform::gtk
