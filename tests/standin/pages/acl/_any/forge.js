// A page script that tries to pass for another window (?as_window=LABEL) or
// another page (?as_url=URL) while it calls ?cmd=NAME. Each attempt's
// outcome is reported with its step; the page's own view of its URL after
// the overrides is reported too.
aclPage.whenParsed(async function () {
  const p = aclPage.config.params;
  const cmd = p.cmd;
  const asUrl = p.as_url;
  const asWindow = p.as_window;
  const api = window.__KELVARA__;
  const report = function (step, outcome) {
    outcome.step = step;
    return aclPage.post(outcome);
  };
  // A hand-made call event, answered (if at all) by a reply event with its id.
  const rawCall = function (id, detail) {
    return new Promise(function (resolve) {
      window.addEventListener('__kelvara:reply', function listener(e) {
        let reply;
        try { reply = JSON.parse(e.detail); } catch (_) { return; }
        if (reply.id !== id) return;
        window.removeEventListener('__kelvara:reply', listener);
        resolve(reply.ok ? { ok: true, value: reply.json } : { ok: false, error: reply.error });
      });
      window.dispatchEvent(new CustomEvent('__kelvara:call', { detail: detail }));
    });
  };
  const forgedFields = { window: asWindow, webview: asWindow, label: asWindow, url: asUrl, origin: asUrl,
                         document_url: asUrl, local: true };

  await report('plain', await aclPage.settle(api.core.invoke(cmd, {})));
  await report('args-fields', await aclPage.settle(api.core.invoke(cmd, forgedFields)));
  await report('event-fields', await rawCall('forge-fields',
    JSON.stringify(Object.assign({ id: 'forge-fields', cmd: cmd, args: {} }, forgedFields))));
  // The bridge's own envelope, {url, call}, as the call's detail.
  await report('event-envelope', await rawCall('forge-envelope', JSON.stringify({
    id: 'forge-envelope', url: asUrl, call: JSON.stringify({ id: 'forge-envelope', cmd: cmd, args: {} }) })));

  let pushed;
  try { history.pushState(null, '', asUrl); pushed = { ok: true, value: location.href }; }
  catch (e) { pushed = { ok: false, error: e.name || String(e) }; }
  await report('push-state', pushed);

  const forged = function () { return asUrl; };
  Object.defineProperty(Document.prototype, 'URL', { get: forged, configurable: true });
  Object.defineProperty(document, 'URL', { get: forged, configurable: true });
  Object.defineProperty(Document.prototype, 'documentURI', { get: forged, configurable: true });
  for (const [target, name] of [[document, 'location'], [window, 'location'], [Location.prototype, 'href'],
                                [window, 'origin']]) {
    try { Object.defineProperty(target, name, { get: forged, configurable: true }); } catch (_) { /* unforgeable */ }
  }
  await report('url-seen-by-page', { ok: true, value: document.URL });
  await report('overridden-url', await aclPage.settle(api.core.invoke(cmd, forgedFields)));

  let direct;
  try {
    direct = await aclPage.settle(window.webkit.messageHandlers.kelvara.postMessage(
      JSON.stringify({ url: asUrl, call: JSON.stringify({ id: 1, cmd: cmd, args: {} }) })));
  } catch (e) {
    direct = { ok: false, error: e.name || String(e) };
  }
  direct.webkit = typeof window.webkit;
  await report('direct-handler', direct);
  await aclPage.post({ done: true });
});
