// Alt+Left and Alt+Right for a window's host, once the page let them pass.
//
// WebKitGTK counts every arrow key as handled by the page (so that GTK's key
// bindings cannot move the focus away from the view) and never hands one
// back to the window, so the window cannot hear these two history keys after
// the page as it hears the others (key_router.hpp). A listener in the
// bridge's isolated world sees the page's trusted keydown events; once an
// event's dispatch is over and the page did not cancel it, it names the key
// to a message handler that only that world can reach.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// Adds the listener and its message handler to a web view's content manager.
void install_history_keys(WebKitUserContentManager* manager);

class HistoryKeys {
 public:
  HistoryKeys(WebKitUserContentManager* manager, BackendHost& host, std::string label);

 private:
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);

  BackendHost& host_;
  const std::string label_;
  SignalConnection connection_;
};

}  // namespace platform::gtk
