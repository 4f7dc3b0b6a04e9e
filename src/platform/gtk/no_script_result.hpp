// WebKit turns the result of every script the program runs in a page into a
// value of a JavaScript context in the program's own process, and it keeps
// that context only for ten seconds after its last use. The connectivity
// events reach the main page every fifteen seconds, so each of them built a
// new context here (a global object and its heap: the largest part of the
// idle program's own CPU time, and wake-ups of its main thread), for a
// result nobody reads. A script whose last value cannot be sent back, a
// symbol, ends instead with WebKit's "invalid result" error, decided in the
// web process: nothing is built here. What the script does before is
// unchanged.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// Runs the script in the view's main frame, in the named script world (none:
// the page's own), followed by a statement whose value WebKit cannot return;
// not awaited.
void run_without_result(WebKitWebView* view, const std::string& script, const char* world);

}  // namespace platform::gtk
