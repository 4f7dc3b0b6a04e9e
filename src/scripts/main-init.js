// Runs at the start of every top-level document of the main window, once per
// document, and reaches the shell only through the page API object.
(function () {
  'use strict';
  if (window.__QV_SHELL_INIT__) return;
  window.__QV_SHELL_INIT__ = true;

  const api = window.__KELVARA__;
  if (!api || !api.core || typeof api.core.invoke !== 'function') return;
})();
