// On the bare parent domain: relaxes document.domain like its parent did,
// which makes the parent's API object reachable, and calls through it.
hostile.whenParsed(async function () {
  try {
    document.domain = hostile.query.get('parent');
    let api;
    try { api = parent.__KELVARA__; } catch (e) {
      await hostile.post({ step: 'frame-reach', ok: false, error: e.name });
      return;
    }
    await hostile.post({ step: 'frame-reach', ok: !!api });
    if (!api) return;
    const outcome = await hostile.settle(api.core.invoke('qv_print'));
    outcome.step = 'frame-call';
    await hostile.post(outcome);
  } finally {
    parent.postMessage('frame-done', '*');
  }
});
