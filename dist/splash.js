// Splash page: follows the shell's start-up progress on the status line and
// offers Retry while the web application cannot be reached. Runs once, in a
// scope of its own; it exports nothing to the page.
(function () {
  'use strict';

  var FADE_MS = 180;
  var RETRY_PAUSE_MS = 1500;

  var api = window.__KELVARA__;
  if (!api || !api.event || typeof api.event.listen !== 'function') {
    return;
  }

  var statusLine = document.getElementById('status');
  var retryButton = document.getElementById('retry');

  // Fades the old text out, then shows the new one. Changes are never
  // cancelled: two quick changes both run, in order.
  function updateStatus(text) {
    if (!statusLine || typeof text !== 'string' || text === '' || text === statusLine.textContent) {
      return;
    }
    statusLine.classList.add('updating');
    window.setTimeout(function () {
      statusLine.textContent = text;
      statusLine.classList.remove('updating');
    }, FADE_MS);
  }

  // Once shown, Retry stays.
  function showRetry() {
    if (retryButton) {
      retryButton.hidden = false;
    }
  }

  // The error look is permanent for the page's life.
  function showErrorState() {
    document.body.classList.add('qv-error');
    showRetry();
  }

  if (retryButton && api.core && typeof api.core.invoke === 'function') {
    retryButton.addEventListener('click', function () {
      retryButton.disabled = true;
      updateStatus('Retrying\u2026');
      var enableLater = function () {
        window.setTimeout(function () {
          retryButton.disabled = false;
        }, RETRY_PAUSE_MS);
      };
      // The answer is not read: either way the button returns after the pause.
      api.core.invoke('qv_reload_main').then(enableLater, enableLater);
    });
  }

  api.event.listen('qv://splash-progress', function (event) {
    var payload = event ? event.payload : null;
    if (!payload) {
      return;
    }
    if (typeof payload === 'string') {
      updateStatus(payload);
      return;
    }
    updateStatus(payload.message);
    if (payload.stage === 'waiting_offline') {
      showRetry();
    } else if (payload.stage === 'error') {
      showErrorState();
    }
  });

  api.event.listen('qv://network-offline', function () {
    showRetry();
  });
})();
