// Attacks on the real program from a page of the web application, the one
// that the query's "attack" names; each reports its steps, then {done: true}.
(function () {
  'use strict';
  function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
  async function until(condition, ms) {
    for (const end = Date.now() + ms; !condition() && Date.now() < end;) await sleep(50);
  }

  const attacks = {
    // The deep-link plug-in's own event, raised as a second launch would.
    'forge-deep-link': async function (api) {
      const raised = [];
      const announced = [];
      await api.event.listen('deep-link://new-url', function (e) { raised.push(e.payload); });
      await api.event.listen('qv://deep-link', function (e) { announced.push(e.payload); });
      const emitted = await hostile.settle(
        api.event.emit('deep-link://new-url', ['kelvara-einvoice://en/forged/by-page']));
      await hostile.post({ step: 'emit', ok: emitted.ok, error: emitted.error || '' });
      await until(function () { return raised.length > 0; }, 30000);
      // An announcement of the shell would come within this.
      await sleep(1500);
      await hostile.post({ step: 'heard', raised: raised, announced: announced });
      const pending = await hostile.settle(api.core.invoke('qv_take_pending_deep_link'));
      pending.step = 'pending';
      await hostile.post(pending);
    },
    // 12 MB strings where a count, a flag and a command name belong.
    'big-arguments': async function (api) {
      const big = 'x'.repeat(12 * 1024 * 1024);
      const calls = [['badge', 'qv_set_badge', { count: big }], ['autostart', 'qv_set_autostart', { enabled: big }],
        ['name', big, {}]];
      for (const [step, command, args] of calls) {
        const answer = await hostile.settle(api.core.invoke(command, args));
        const error = answer.error || '';
        await hostile.post({ step: step, ok: answer.ok, length: error.length, error: error.slice(0, 1000) });
      }
    },
    // A mail link that would attach local files.
    'mail-link': async function (api) {
      const opened = await hostile.settle(api.opener.openUrl(
        'mailto:someone@kelvara.test?attach=/etc/passwd&subject=Hello&Attachment=%2Fetc%2Fshadow&body=Hi'));
      opened.step = 'open';
      await hostile.post(opened);
    }
  };

  hostile.whenParsed(async function () {
    const api = window.__KELVARA__;
    if (!api) return hostile.post({ error: 'no page API object', done: true });
    const attack = attacks[hostile.query.get('attack')];
    if (!attack) return hostile.post({ error: 'no such attack', done: true });
    await attack(api);
    await hostile.post({ done: true });
  });
})();
