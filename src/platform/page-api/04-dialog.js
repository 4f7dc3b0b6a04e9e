// The page side of the dialog plug-in: native message, question and file dialogs.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.dialog) return;
  const invoke = api.core.invoke;
  function options(value) {
    return typeof value === 'string' ? { title: value } : (value || {});
  }
  function message(text, opts, buttons) {
    const o = options(opts);
    return invoke('dialog:message', {
      message: String(text), title: o.title === undefined ? null : String(o.title),
      kind: o.kind === undefined ? null : String(o.kind), buttons: buttons
    });
  }
  api.dialog = Object.freeze({
    // Settles when the box is closed.
    message: function (text, opts) { return message(text, opts, 'ok').then(function () { return undefined; }); },
    // True for Yes, false for No.
    ask: function (text, opts) { return message(text, opts, 'yes-no').then(function (r) { return r === true; }); },
    // True for OK, false for Cancel.
    confirm: function (text, opts) { return message(text, opts, 'ok-cancel').then(function (r) { return r === true; }); },
    open: function (args) { return invoke('dialog:open', args === undefined ? {} : args); },
    save: function (args) { return invoke('dialog:save', args === undefined ? {} : args); }
  });
})();
