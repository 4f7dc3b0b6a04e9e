// An admitted page (window "main" on an https host of the parent domain)
// that embeds cross-origin frames (?frames=URL,URL). When every frame has
// made its attempts and said so, the page makes one call of its own: its
// answer comes after anything the frames could have sent on the same
// channel, so the test can ask the native side what it saw in between, and
// the frames are then asked whether any reply reached them.
aclPage.whenParsed(async function () {
  const urls = (aclPage.config.params.frames || '').split(',').filter(Boolean);
  const frames = [];
  // Resolves when every frame has sent a message with the field `key`.
  const fromEveryFrame = function (key) {
    const seen = new Set();
    return new Promise(function (resolve) {
      window.addEventListener('message', function listener(e) {
        if (!e.data || typeof e.data[key] !== 'string') return;
        seen.add(e.data[key]);
        if (seen.size === urls.length) {
          window.removeEventListener('message', listener);
          resolve();
        }
      });
    });
  };
  const attempted = fromEveryFrame('frameDone');
  for (const url of urls) {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
    frames.push(frame);
  }
  await attempted;
  const sentinel = await aclPage.settle(window.__KELVARA__.core.invoke('qv_print', {}));
  sentinel.step = 'sentinel';
  await aclPage.post(sentinel);
  const asked = fromEveryFrame('frameReplies');
  frames.forEach(function (frame) { frame.contentWindow.postMessage({ askReplies: true }, '*'); });
  await asked;
  await aclPage.post({ done: true });
});
