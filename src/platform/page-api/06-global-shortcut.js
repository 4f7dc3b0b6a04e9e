// The page side of the global-shortcut plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.globalShortcut) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('global-shortcut:' + op, args === undefined ? {} : args); };
  };
  api.globalShortcut = Object.freeze({
    register: call('register'),
    unregister: call('unregister'),
    isRegistered: call('is_registered')
  });
})();
