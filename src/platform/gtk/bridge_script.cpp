#include "platform/gtk/bridge_script.hpp"

#include "platform/base/json.hpp"

namespace platform::gtk {

// The page API object dispatches each call on window as the event
// "__kelvara:call" with a JSON text detail. This listener, registered at
// document start in the capture phase on window, stops the event, adds the
// document's URL and effective domain as this world sees them (page scripts
// cannot redefine them here) and posts them to the native handler, which is
// visible in this world only. Its answer returns to the page as the event "__kelvara:reply".
const std::string_view BRIDGE_SCRIPT = R"JS((function () {
  'use strict';
  const CALL = '__kelvara:call';
  const REPLY = '__kelvara:reply';
  const HELLO = '__kelvara:hello';
  const READY = '__kelvara:ready';
  const handler = window.webkit.messageHandlers.kelvara;
  const held = [];
  let mode = globalThis.__kelvaraBridgeMode || 'hold';

  function answer(id, body) {
    body.id = id;
    window.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(body) }));
  }

  function send(url, domain, call) {
    let id = null;
    try { id = JSON.parse(call).id; } catch (_) { id = null; }
    if (mode === 'refuse') {
      answer(id, { ok: false, error: 'calls are not accepted from this window' });
      return;
    }
    handler.postMessage(JSON.stringify({ url: url, domain: domain, call: call })).then(
      function (text) { answer(id, { ok: true, json: text }); },
      function (error) {
        answer(id, { ok: false, error: error instanceof Error ? error.message : String(error) });
      });
  }

  window.addEventListener(CALL, function (event) {
    event.stopImmediatePropagation();
    const call = event.detail;
    if (typeof call !== 'string') return;
    if (mode === 'hold') held.push([document.URL, document.domain, call]);
    else send(document.URL, document.domain, call);
  }, true);

  // The page API object holds its calls until it has heard from this
  // listener; the two scripts start in either order, so each announces
  // itself and this one answers the page's greeting.
  function announce() { window.dispatchEvent(new CustomEvent(READY)); }
  window.addEventListener(HELLO, function (event) {
    event.stopImmediatePropagation();
    announce();
  }, true);
  announce();

  globalThis.__kelvaraBridgeSet = function (next) {
    mode = next;
    held.splice(0).forEach(function (entry) { send(entry[0], entry[1], entry[2]); });
  };
})();
)JS";

namespace {

std::string set_mode_script(const char* mode, std::uint64_t document) {
  return std::string("(function (m, d) { globalThis.__kelvaraDocument = d;"
                     " if (globalThis.__kelvaraBridgeSet) globalThis.__kelvaraBridgeSet(m);"
                     " else globalThis.__kelvaraBridgeMode = m; })('") +
         mode + "', " + std::to_string(document) + ");";
}

}  // namespace

std::string bridge_accept_script(std::uint64_t document) { return set_mode_script("accept", document); }
std::string bridge_refuse_script() { return set_mode_script("refuse", 0); }

std::string event_delivery_script(std::string_view record_json, std::uint64_t document) {
  // A JSON string literal is a JavaScript string literal; with every
  // non-ASCII character escaped it is also safe for line separators.
  const std::string literal = json(std::string(record_json)).dump(-1, ' ', true, json::error_handler_t::replace);
  return "if (globalThis.__kelvaraDocument === " + std::to_string(document) +
         ") window.dispatchEvent(new CustomEvent('__kelvara:event', { detail: " + literal + " }));";
}

}  // namespace platform::gtk
