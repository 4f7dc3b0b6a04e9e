// An admitted page that calls, then relaxes document.domain to the parent
// domain and calls again, then lets a frame on the bare parent domain (which
// relaxes too) call through this page's API object.
hostile.whenParsed(async function () {
  const api = window.__KELVARA__;
  if (!api) return hostile.post({ error: 'no page API object', done: true });
  const plain = await hostile.settle(api.core.invoke('qv_print'));
  plain.step = 'plain';
  await hostile.post(plain);

  document.domain = hostile.query.get('parent');
  await hostile.post({ step: 'relaxed', value: document.domain });
  const own = await hostile.settle(api.core.invoke('qv_print'));
  own.step = 'relaxed-own';
  await hostile.post(own);

  const frameDone = new Promise(function (resolve) {
    window.addEventListener('message', function (e) { if (e.data === 'frame-done') resolve(); });
  });
  const frame = document.createElement('iframe');
  frame.src = hostile.query.get('frame');
  document.body.appendChild(frame);
  await frameDone;
  await hostile.post({ done: true });
});
