// The page API object: the one way a page reaches native code. Calls and
// replies travel as DOM events to and from the platform's bridge, which runs
// in an isolated script world that page scripts cannot reach.
(function () {
  'use strict';
  if (window.__KELVARA__) return;

  const CALL = '__kelvara:call';
  const REPLY = '__kelvara:reply';
  const EVENT = '__kelvara:event';
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;

  window.addEventListener(REPLY, function (e) {
    let reply;
    try { reply = JSON.parse(e.detail); } catch (_) { return; }
    const entry = pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) {
      let value = null;
      try { value = JSON.parse(reply.json); } catch (_) { value = null; }
      entry.resolve(value);
    } else {
      entry.reject(reply.error);
    }
  });

  window.addEventListener(EVENT, function (e) {
    let record;
    try { record = JSON.parse(e.detail); } catch (_) { return; }
    const handler = handlers.get(record.id);
    if (handler) handler({ event: record.event, id: record.id, payload: record.payload });
  });

  function isBytes(args) {
    return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      const call = { id: id, cmd: String(cmd) };
      if (isBytes(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        call.bytes = Array.from(view);
      } else {
        call.args = args === undefined ? {} : args;
      }
      let detail;
      try { detail = JSON.stringify(call); } catch (err) {
        pending.delete(id);
        reject(String(err));
        return;
      }
      window.dispatchEvent(new CustomEvent(CALL, { detail: detail }));
    });
  }

  function listen(event, handler) {
    return invoke('event:listen', { event: event }).then(function (id) {
      handlers.set(id, handler);
      return function unlisten() {
        handlers.delete(id);
        return invoke('event:unlisten', { event: event, id: id });
      };
    });
  }

  function once(event, handler) {
    let unlisten = null;
    return listen(event, function (record) {
      if (unlisten) unlisten();
      handler(record);
    }).then(function (fn) { unlisten = fn; return fn; });
  }

  const api = {
    core: { invoke: invoke },
    event: {
      listen: listen,
      once: once,
      emit: function (event, payload) { return invoke('event:emit', { event: event, payload: payload }); },
      emitTo: function (target, event, payload) {
        return invoke('event:emit_to', { target: target, event: event, payload: payload });
      }
    },
    app: {
      getName: function () { return invoke('app:name'); },
      getVersion: function () { return invoke('app:version'); },
      getIdentifier: function () { return invoke('app:identifier'); }
    }
  };
  Object.defineProperty(window, '__KELVARA__', { value: api, writable: false, configurable: false, enumerable: false });
})();
