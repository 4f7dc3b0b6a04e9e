// The page side of the fs plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.fs) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('fs:' + op, args === undefined ? {} : args); };
  };
  api.fs = Object.freeze({
    readFile: call('read_file'),
    writeFile: call('write_file'),
    exists: call('exists')
  });
})();
