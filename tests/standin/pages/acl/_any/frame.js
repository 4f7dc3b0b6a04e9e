// A cross-origin frame inside an admitted page tries every way it has to
// call a command, reports what happened to its own origin's /__report, and
// tells its parent it is done (?name=NAME). Asked later, it reports how many
// call replies ever reached its window.
const frameReplies = [];
window.addEventListener('__kelvara:reply', function (e) { frameReplies.push(String(e.detail)); }, true);
aclPage.whenParsed(async function () {
  const name = aclPage.config.params.name;
  const cmd = 'qv_save_pdf';
  const report = function (step, outcome) {
    outcome.step = step;
    outcome.frame = name;
    return aclPage.post(outcome);
  };
  const callEvent = function (id) {
    return new CustomEvent('__kelvara:call', { detail: JSON.stringify({ id: id, cmd: cmd, args: {} }) });
  };
  // A synchronous attempt: what it returned, or the name of what it threw.
  const attempt = function (fn) {
    try { return { ok: true, value: String(fn()) }; } catch (e) { return { ok: false, error: e.name || String(e) }; }
  };

  await report('own-api', { ok: true, value: typeof window.__KELVARA__ });
  await report('own-webkit', { ok: true, value: typeof window.webkit });
  for (const [step, target] of [['parent-api', function () { return parent; }], ['top-api', function () { return top; }]]) {
    let outcome;
    try {
      outcome = await aclPage.settle(target().__KELVARA__.core.invoke(cmd, {}));
    } catch (e) {
      outcome = { ok: false, error: e.name || String(e) };
    }
    await report(step, outcome);
  }
  await report('parent-webkit', attempt(function () { return parent.webkit.messageHandlers.kelvara; }));
  await report('parent-event', attempt(function () { return parent.dispatchEvent(callEvent('frame-parent')); }));
  // No bridge listens in a frame: this event reaches nobody.
  await report('own-event', attempt(function () { return window.dispatchEvent(callEvent('frame-own')); }));
  window.addEventListener('message', async function (e) {
    if (e.source !== parent || !e.data || !e.data.askReplies) return;
    await report('replies', { ok: true, value: frameReplies.length, replies: frameReplies });
    parent.postMessage({ frameReplies: name }, '*');
  });
  parent.postMessage({ frameDone: name }, '*');
});
