// The opener's link handling: a primary-button click on a link meant for a
// new window (target "_blank", or Ctrl or Shift held) opens the link's URL
// with the system's default handler instead, when it is an http, https,
// mailto or tel URL. Clicks the page has cancelled, and clicks with Meta or
// Alt held, are left alone. The listener sits on the window in the bubble
// phase, so the page's own listeners have had their say.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || !api.opener) return;
  const openUrl = api.opener.openUrl;
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    const newWindow = String(link.target).toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    openUrl(url.href).catch(function () { /* refused or no handler: nothing opens */ });
  });
})();
