// A window's web view: its settings, its own user-content manager (the
// window's scripts and the command bridge) and its background.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

struct WebViewParts {
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<GtkWidget> view;  // a WebKitWebView, not yet in a container
};

WebViewParts make_web_view(WebKitWebContext* context, const WindowSpec& spec);

GdkRGBA to_gdk_rgba(Rgba color);

}  // namespace platform::gtk
