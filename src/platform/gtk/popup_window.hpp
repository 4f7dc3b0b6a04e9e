// A window a page opened (window.open, a link to a new browsing context)
// that its window's new-window decision allowed. It is not one of the
// application's windows: it has no label and the core never sees it. It
// shows a web view related to its opener's, as WebKit requires, which also
// shares the opener's scripts; its bridge is told to refuse every call.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Builds the pop-up's web view in a new window, shown when the page is
// ready; returns the view for WebKit's "create" signal.
GtkWidget* open_popup(WebKitWebView* opener);

}  // namespace platform::gtk
