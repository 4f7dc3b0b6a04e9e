// Sends one JSON object to the stand-in's report file. A beacon outlives the
// page, so a report made just before a navigation still arrives.
function report(entry) {
  navigator.sendBeacon('/__report', JSON.stringify(entry));
}

// Reports {shown: PATH} once the page has painted in a window that is shown.
function reportWhenShown() {
  let done = false;
  function check() {
    if (done || document.visibilityState !== 'visible') return;
    done = true;
    requestAnimationFrame(() => requestAnimationFrame(() => report({ shown: location.pathname })));
  }
  document.addEventListener('visibilitychange', check);
  check();
}
