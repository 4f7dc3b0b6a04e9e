// The page side of the window-state plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.windowState) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('window-state:' + op, args === undefined ? {} : args); };
  };
  api.windowState = Object.freeze({
    saveWindowState: call('save_window_state'),
    restoreState: call('restore_state'),
    filename: call('filename')
  });
})();
