/*
 * Runs a script unawaited, ending it with a symbol so WebKit sends back no value.
 */
#include "platform/gtk/no_script_result.hpp"

namespace platform::gtk {

void run_without_result(WebKitWebView* view, const std::string& script, const char* world) {
  // The newline ends a trailing line comment and the semicolon any unfinished statement.
  const std::string source = script + "\n;Symbol();";
  webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()), world, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace platform::gtk
