// The test's steps. The sign-in page reports what it finds of the browsing
// data, stores some, and follows each deep link the shell announces; each
// step page (/en/step/NAME/) does its step once it has loaded.
function invoke(command) {
  return window.__KELVARA__.core.invoke(command).then(
    (value) => ({ ok: value === undefined ? null : value }),
    (error) => ({ error: String(error && error.message !== undefined ? error.message : error) }));
}

function browsingData() {
  return { cookie: document.cookie, storage: localStorage.getItem('qv-test') };
}

// Follows the deep links the shell announces and reports the theme and
// file-drop events; reports {listening} once all three are subscribed.
function followDeepLinks() {
  const events = window.__KELVARA__.event;
  return Promise.all([
    events.listen('qv://deep-link', (e) => {
      if (typeof e.payload === 'string' && e.payload.startsWith('/en/step/') && e.payload !== location.pathname) {
        location.href = e.payload;
      }
    }),
    events.listen('qv://theme-change', (e) => report({ heard: 'qv://theme-change', payload: e.payload })),
    events.listen('qv://file-drop', (e) => report({ heard: 'qv://file-drop', payload: e.payload })),
  ]).then(() => report({ listening: location.pathname }));
}

function signIn() {
  report(Object.assign({ loaded: location.pathname }, browsingData()));
  document.cookie = 'qv-test=1; path=/; max-age=3600';
  localStorage.setItem('qv-test', '1');
  followDeepLinks();
}

async function step() {
  const name = location.pathname.split('/')[3];
  const seen = browsingData();
  report(Object.assign({ loaded: location.pathname }, seen));
  await followDeepLinks();
  if (name === 'take') {
    const first = await invoke('qv_take_pending_deep_link');
    const second = await invoke('qv_take_pending_deep_link');
    report({ step: name, first, second });
  } else if (name === 'shortcuts') {
    const first = await invoke('qv_open_shortcuts');
    const second = await invoke('qv_open_shortcuts');
    report({ step: name, first, second });
  } else if (name === 'clear') {
    // Only while there is something to clear: the reload comes back here.
    if (seen.storage !== null) report({ step: name, first: await invoke('qv_clear_cache') });
  } else if (name === 'exit') {
    report({ step: name });
    await invoke('qv_request_exit');
  }
}
