// The command bridge of one web view: page calls reach BackendHost::on_ipc
// with the calling document's URL as the bridge world saw it.
//
// The handler lives in an isolated script world, so page scripts, in the
// top document and in every frame, cannot reach it; the bridge script of
// that world (top frame only) reads the URL itself. A related web view (a
// page's pop-up) shares its opener's user-content manager, scripts and
// handler included, and the handler's signal names no sender: the bridge of
// each document therefore holds calls back until the native side tells it,
// through its own web view, to accept them. Only the window's own web view
// ever does; pop-ups are told to refuse.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// Registers the handler and adds the bridge script to a new manager.
void install_bridge(WebKitUserContentManager* manager);

// Runs a script in the bridge world of the view's main frame; not awaited.
void run_in_bridge_world(WebKitWebView* view, const std::string& script);

// Receives the calls of one window's view until destroyed.
class BridgeEndpoint {
 public:
  BridgeEndpoint(WebKitUserContentManager* manager, std::string label, BackendHost& host);
  BridgeEndpoint(const BridgeEndpoint&) = delete;
  BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

  // Calls that arrive from now on are refused.
  void close() { connection_.disconnect(); }

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  std::string label_;
  BackendHost& host_;
  SignalConnection connection_;
};

}  // namespace platform::gtk
