// The page side of the opener plug-in: hands URLs and paths to the system.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.opener) return;
  const invoke = api.core.invoke;
  api.opener = Object.freeze({
    openUrl: function (url) { return invoke('opener:open_url', { url: String(url) }); },
    openPath: function (path) { return invoke('opener:open_path', { path: String(path) }); },
    revealItemInDir: function (path) { return invoke('opener:reveal_item_in_dir', { path: String(path) }); }
  });
})();
