// Calls nested far past any real value, sent as the call text the page API
// object would send (JSON.stringify cannot make them), then an ordinary call:
// the program must still be there to answer it.
hostile.whenParsed(async function () {
  const api = window.__KELVARA__;
  if (!api) return hostile.post({ error: 'no page API object', done: true });

  // One raw call at a time: its reply is the next one with its id (or with
  // none, should the bridge fail to read the id of so deep a text).
  function rawCall(id, text) {
    return new Promise(function (resolve) {
      window.addEventListener('__kelvara:reply', function listener(e) {
        let reply;
        try { reply = JSON.parse(e.detail); } catch (_) { return; }
        if (reply.id !== id && reply.id !== null) return;
        window.removeEventListener('__kelvara:reply', listener);
        resolve(reply);
      });
      window.dispatchEvent(new CustomEvent('__kelvara:call', { detail: text }));
    });
  }
  const nest = function (depth) { return '['.repeat(depth) + ']'.repeat(depth); };

  const deep = await rawCall(900001, '{"id":900001,"cmd":"qv_zoom_in","args":' + nest(200000) + '}');
  await hostile.post({ step: 'deep-args', ok: deep.ok, error: deep.error || '' });
  const payload = await rawCall(900002,
    '{"id":900002,"cmd":"event:emit","args":{"event":"qv://probe","payload":' + nest(1000) + '}}');
  await hostile.post({ step: 'deep-payload', ok: payload.ok, error: payload.error || '' });
  const after = await hostile.settle(api.core.invoke('qv_print'));
  after.step = 'after';
  await hostile.post(after);
  await hostile.post({ done: true });
});
