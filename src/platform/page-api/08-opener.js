// The page side of the opener plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.opener) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('opener:' + op, args === undefined ? {} : args); };
  };
  api.opener = Object.freeze({
    openUrl: call('open_url')
  });
})();
