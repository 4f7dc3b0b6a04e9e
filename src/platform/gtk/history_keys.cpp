/*
 * Brings Alt+Left and Alt+Right back to the host from the page's isolated bridge world.
 * install_history_keys registers a message handler and adds a document-start script in
 * BRIDGE_WORLD, for the top frame only. After a trusted Alt+arrow keydown that the page did not
 * cancel, the script posts "Left" or "Right". A HistoryKeys on the same content manager hears
 * those messages. It forwards each valid one to the host, under its window's label, as an Alt
 * shortcut in the after-page phase.
 */
#include "platform/gtk/history_keys.hpp"

#include "platform/gtk/bridge_script.hpp"

namespace platform::gtk {
namespace {

// This must match the handler name in the script text and the signal detail built in the
// constructor.
constexpr const char* HANDLER = "kelvaraHistoryKey";

// Only Alt with Left or Right, typed by the user (trusted), not cancelled.
const char* const SCRIPT = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.kelvaraHistoryKey;
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    const key = event.key === 'ArrowLeft' ? 'Left' : 'Right';
    setTimeout(function () { if (!event.defaultPrevented) handler.postMessage(key); }, 0);
  });
})();
)JS";

}  // namespace

void install_history_keys(WebKitUserContentManager* manager) {
  // The script looks the handler up when it starts, so the handler is registered before the script
  // is added.
  webkit_user_content_manager_register_script_message_handler_in_world(manager, HANDLER, BRIDGE_WORLD);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

HistoryKeys::HistoryKeys(WebKitUserContentManager* manager, BackendHost& host, std::string label)
    : host_(host),
      label_(std::move(label)),
      connection_(connect_signal(manager, (std::string("script-message-received::") + HANDLER).c_str(),
                                 &HistoryKeys::on_message, this)) {}

void HistoryKeys::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* keys = static_cast<HistoryKeys*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  const std::string key = text ? text.get() : "";
  // Any other string posted through the handler is ignored.
  if (key != "Left" && key != "Right") return;
  Shortcut shortcut;
  shortcut.alt = true;
  shortcut.key = key;
  (void)keys->host_.on_key_press(keys->label_, shortcut, KeyPhase::AfterPage);
}

}  // namespace platform::gtk
