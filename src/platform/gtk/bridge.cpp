/*
 * install_bridge prepares a user-content manager: it registers the reply-capable handler in the
 * bridge world and injects the bridge script there. BridgeEndpoint then listens to that handler's
 * signal on the manager. Each message is wrapped in a shared ScriptReply and parsed into url,
 * domain and call, then handed to BackendHost::on_ipc with a callback that answers the page. A
 * malformed message is answered with an error at once. ScriptReply settles the page's promise once
 * and rejects it when its last owner goes unanswered.
 */
#include "platform/gtk/bridge.hpp"

#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/no_script_result.hpp"
#include "platform/base/json.hpp"

#include <memory>
#include <optional>

namespace platform::gtk {
namespace {

// The page's pending promise: answered once; released unanswered, it is
// rejected, so that the page never waits for ever.
class ScriptReply {
 public:
  // Takes its own references to the reply and the context, since the host may answer after the
  // signal handler has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  ~ScriptReply() {
    // Rejecting here means a host that drops the callback without calling it still settles the
    // page's promise.
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the call ended without an answer");
    webkit_script_message_reply_unref(reply_);
  }

  void answer(bool ok, const std::string& text) {
    // A second answer is ignored, so the promise is settled by the first call only.
    if (answered_) return;
    answered_ = true;
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply_, text.c_str());
      return;
    }
    auto bytes = make_bytes(text.data(), text.size());
    // The page receives the answer text as a JavaScript string built from its bytes; it is not
    // parsed here.
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  bool answered_ = false;
};

struct BridgeMessage {
  std::string url;
  std::string domain;
  std::string call;
};

// The bridge posts JSON.stringify({url, domain, call}), all strings.
std::optional<BridgeMessage> read_message(JSCValue* value) {
  // Only a string is accepted; an object posted directly is refused as an invalid call.
  if (!jsc_value_is_string(value)) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value));
  // A failed conversion is parsed as empty text rather than dereferenced.
  auto message = parse_json(text ? text.get() : "");
  if (!message || !message->is_object()) return std::nullopt;
  auto url = message->find("url");
  auto domain = message->find("domain");
  auto call = message->find("call");
  // Every key must be present and hold a string; any extra keys are ignored.
  if (url == message->end() || domain == message->end() || call == message->end() || !url->is_string() ||
      !domain->is_string() || !call->is_string()) {
    return std::nullopt;
  }
  return BridgeMessage{url->get<std::string>(), domain->get<std::string>(), call->get<std::string>()};
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager) {
  // Registered in BRIDGE_WORLD, so the handler is visible only to scripts of that world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_HANDLER, BRIDGE_WORLD);
  const std::string source(BRIDGE_SCRIPT);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager now holds the script, so this function's reference is dropped.
  webkit_user_script_unref(script);
}

void run_in_bridge_world(WebKitWebView* view, const std::string& script) {
  run_without_result(view, script, BRIDGE_WORLD);
}

BridgeEndpoint::BridgeEndpoint(WebKitUserContentManager* manager, std::string label, BackendHost& host)
    : label_(std::move(label)),
      host_(host),
      connection_(connect_signal(manager, (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
                                 &BridgeEndpoint::on_message, this)) {}

gboolean BridgeEndpoint::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
  auto* endpoint = static_cast<BridgeEndpoint*>(self);
  // The reply is shared because the answer callback may be copied; the promise is rejected when
  // the last copy is destroyed unanswered.
  auto pending = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  auto message = read_message(value);
  if (!message) {
    pending->answer(false, "invalid command call");
    // TRUE on both paths, because ScriptReply has taken the reply over and answers it now or
    // later.
    return TRUE;
  }
  endpoint->host_.on_ipc(endpoint->label_,
                         IpcMessage{std::move(message->url), std::move(message->call),
                                    [pending](bool ok, const std::string& text) { pending->answer(ok, text); },
                                    std::move(message->domain)});
  return TRUE;
}

}  // namespace platform::gtk
