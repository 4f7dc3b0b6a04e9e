// The page side of the autostart plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.autostart) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('autostart:' + op, args === undefined ? {} : args); };
  };
  api.autostart = Object.freeze({
    enable: call('enable'),
    disable: call('disable'),
    isEnabled: call('is_enabled')
  });
})();
