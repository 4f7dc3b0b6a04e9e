// The notification plug-in's page script: the page's Notification interface
// shows native desktop notifications. Permission is granted; a notification
// is shown when it is constructed, and fires "show" or "error" then.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || !api.notification) return;
  const native = api.notification;
  function optionalText(value) { return value === undefined || value === null ? null : String(value); }

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      const o = options === undefined || options === null ? {} : options;
      const fields = {
        title: String(title), body: optionalText(o.body) || '', icon: optionalText(o.icon) || '',
        tag: optionalText(o.tag) || '', data: o.data === undefined ? null : o.data
      };
      Object.keys(fields).forEach((key) => Object.defineProperty(this, key, { value: fields[key], enumerable: true }));
      ['onshow', 'onerror', 'onclick', 'onclose'].forEach((key) => { this[key] = null; });
      const fire = (type) => {
        const event = new Event(type);
        const handler = this['on' + type];
        if (typeof handler === 'function') handler.call(this, event);
        this.dispatchEvent(event);
      };
      native.notify({ title: fields.title, body: optionalText(o.body), icon: optionalText(o.icon) })
        .then(() => fire('show'), () => fire('error'));
    }
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      return native.requestPermission().then(function (state) {
        if (typeof callback === 'function') callback(state);
        return state;
      });
    }
    close() {}
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
