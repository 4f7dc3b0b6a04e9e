// The dialog plug-in's page script: the page's alert and confirm become the
// native message and OK/Cancel dialogs. Both answer with a promise instead of
// blocking: alert's settles when the dialog is closed, confirm's is true for
// OK and false for Cancel.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || !api.dialog) return;
  const dialog = api.dialog;
  function text(message) { return message === undefined ? '' : String(message); }
  window.alert = function alert(message) { return dialog.message(text(message)); };
  window.confirm = function confirm(message) { return dialog.confirm(text(message)); };
})();
