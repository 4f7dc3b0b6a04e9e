// The page side of the deep-link plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.deepLink) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('deep-link:' + op, args === undefined ? {} : args); };
  };
  api.deepLink = Object.freeze({
    getCurrent: call('get_current'),
    register: call('register'),
    unregister: call('unregister'),
    isRegistered: call('is_registered')
  });
})();
