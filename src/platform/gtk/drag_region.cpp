/*
 * Lets presses on a web page move its window. The constructor injects a script into the bridge
 * world and listens for both the view's button events and that script's messages. A single primary
 * press stores its root position and time in held_, any release of the primary button clears it,
 * and a script message arriving while a press is held starts a window move from that press and
 * clears it. The press has to come first: it reaches the page only after on_press returns, and the
 * page's script is what posts the message.
 */
#include "platform/gtk/drag_region.hpp"

#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/gtk_casts.hpp"

#include <string>

namespace platform::gtk {
namespace {

// Both the handler registered in the bridge world and the signal detail below use this name; the
// script posts to the same name.
constexpr const char* DRAG_HANDLER = "kelvara-drag";

// In the bridge world, top frame, from document start: a real primary press
// outside controls and marked elements asks for a move. It decides nothing
// else: the native side moves the window only for a press it holds itself.
constexpr const char* DRAG_SCRIPT = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers['kelvara-drag'];
  const NOT_A_HANDLE = 'button, input, select, textarea, option, label, a[href], [contenteditable], [data-no-drag]';
  window.addEventListener('mousedown', function (event) {
    if (!event.isTrusted || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target && target.closest(NOT_A_HANDLE)) return;
    handler.postMessage(null);
  }, true);
})();
)JS";

}  // namespace

DragRegion::DragRegion(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* manager)
    : window_(window), manager_(manager) {
  // Registered only in BRIDGE_WORLD, so only scripts of that world can post to it.
  webkit_user_content_manager_register_script_message_handler_in_world(manager, DRAG_HANDLER, BRIDGE_WORLD);
  WebKitUserScript* script = webkit_user_script_new_for_world(DRAG_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                              BRIDGE_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager keeps its own reference to the added script, so the local one is dropped.
  webkit_user_script_unref(script);
  // Before the view's own handlers, which let the press go on to the page.
  signals_.connect(view, "button-press-event", &DragRegion::on_press, this);
  // A release of the primary button clears the held press, so a message that comes after it moves
  // nothing.
  signals_.connect(view, "button-release-event", &DragRegion::on_release, this);
  // The detailed signal fires only for messages posted to this handler's name.
  signals_.connect(manager, (std::string("script-message-received::") + DRAG_HANDLER).c_str(), &DragRegion::on_verdict,
                   this);
}

DragRegion::~DragRegion() {
  // Disconnecting first means no handler can reach this object while the message handler is
  // unregistered.
  signals_.clear();
  webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, DRAG_HANDLER, BRIDGE_WORLD);
}

gboolean DragRegion::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* region = static_cast<DragRegion*>(self);
  // A double or triple press, or any other button, clears the held press, so only a single primary
  // press can start a move.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    region->held_ = Press{event->x_root, event->y_root, event->time};
  } else {
    region->held_.reset();
  }
  // FALSE lets the press go on to the view and the page, whose script then decides.
  return FALSE;
}

gboolean DragRegion::on_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<DragRegion*>(self)->held_.reset();
  return FALSE;
}

void DragRegion::on_verdict(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  auto* region = static_cast<DragRegion*>(self);
  // A message with no press held, because the button was already let go or the press was not a
  // single primary one, is ignored.
  if (!region->held_) return;
  const Press press = *region->held_;
  // Cleared before the move so one press moves the window at most once.
  region->held_.reset();
  // The root coordinates are truncated to whole pixels; the press's own timestamp is passed on
  // with the move request.
  gtk_window_begin_move_drag(as_gtk_window(region->window_), GDK_BUTTON_PRIMARY, static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
}

}  // namespace platform::gtk
