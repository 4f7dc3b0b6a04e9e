// Only the program opens pages of the application's own scheme. A navigation
// to that scheme is let through when the program itself loads the view there,
// or when the view's document is already one of the application's pages (a
// local page may reload itself or open its frames); one that any other page
// starts, in a frame, a new window or by a redirect, is refused.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// Watches the view's navigations for as long as the view lives.
void guard_local_navigation(WebKitWebView* view, const std::string& scheme);

// A pop-up that a page of the opener asked for: guarded like its opener, and
// its first page judged as a request of the opener's document.
void guard_popup_navigation(WebKitWebView* popup, WebKitWebView* opener);

// The program is about to load the view at this URL: let that one through.
void allow_program_load(WebKitWebView* view, const std::string& url);

}  // namespace platform::gtk
