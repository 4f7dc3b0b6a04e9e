// Run in the main window's page when the user asks to clear the cache:
// offline sales that were not uploaded yet would be lost with the browsing
// data, so the user confirms first when there are any.
(async function () {
  'use strict';
  function message(count) {
    const one = count === 1;
    return 'There ' + (one ? 'is' : 'are') + ' ' + count + ' unsynced offline sale' + (one ? '' : 's') +
      ' that have not been uploaded to the server yet. Clearing the cache will permanently delete ' +
      (one ? 'it' : 'them') + '. Continue anyway?';
  }
  try {
    const queue = window.__QV_OFFLINE_POS__;
    if (queue && typeof queue.pending === 'function') {
      const pending = Number(await queue.pending());
      const failed = typeof queue.listFailed === 'function' ? Number((await queue.listFailed()).length) : 0;
      const atRisk = pending + failed;
      if (atRisk > 0) {
        const go = await window.confirm(message(atRisk));
        if (go === false) return;
      }
    }
  } catch (_) {
    // The queue or the dialog failed: clearing goes ahead.
  }
  await window.__KELVARA__.core.invoke('qv_clear_cache');
})().catch(function () {
  // Refused, failed, or no page API object: nothing to tell the page.
});
