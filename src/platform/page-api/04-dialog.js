// The page side of the dialog plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.dialog) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('dialog:' + op, args === undefined ? {} : args); };
  };
  api.dialog = Object.freeze({
    message: call('message'),
    ask: call('ask'),
    confirm: call('confirm'),
    open: call('open'),
    save: call('save')
  });
})();
