// The page API object: the one way a page reaches native code. Calls and
// replies travel as DOM events to and from the platform's bridge, which runs
// in an isolated script world that page scripts cannot reach.
(function () {
  'use strict';
  if (window.__KELVARA__) return;

  const CALL = '__kelvara:call';
  const REPLY = '__kelvara:reply';
  const EVENT = '__kelvara:event';
  const HELLO = '__kelvara:hello';
  const READY = '__kelvara:ready';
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

  // The platform's bridge starts at document start too, before or after
  // this script: calls made before it has answered wait here, in order.
  let bridgeReady = false;
  const waiting = [];
  function post(detail) {
    window.dispatchEvent(new CustomEvent(CALL, { detail: detail }));
  }
  window.addEventListener(READY, function () {
    if (bridgeReady) return;
    bridgeReady = true;
    waiting.splice(0).forEach(post);
  });
  window.dispatchEvent(new CustomEvent(HELLO));

  // One record per document and event, naming every listener it is for:
  // each gets a payload of its own, in the order they subscribed, and a
  // listener that throws does not keep the next one from its turn.
  const report = typeof window.reportError === 'function' ? window.reportError.bind(window)
    : function (err) { setTimeout(function () { throw err; }); };
  window.addEventListener(EVENT, function (e) {
    let record;
    try { record = JSON.parse(e.detail); } catch (_) { return; }
    if (!record || !Array.isArray(record.ids)) return;
    let fresh = true;
    record.ids.forEach(function (id) {
      const handler = handlers.get(id);
      if (!handler) return;
      let payload = record.payload;
      if (!fresh) {
        try { payload = JSON.parse(e.detail).payload; } catch (_) { return; }
      }
      fresh = false;
      try {
        handler({ event: record.event, id: id, payload: payload });
      } catch (err) {
        report(err);
      }
    });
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
      if (bridgeReady) post(detail);
      else waiting.push(detail);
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

  // Every other operation of the core families takes one argument object.
  function family(name, operations) {
    const member = {};
    operations.forEach(function (op) {
      const method = op.replace(/_([a-z])/g, function (_, c) { return c.toUpperCase(); });
      member[method] = function (args) { return invoke(name + ':' + op, args === undefined ? {} : args); };
    });
    return member;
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
    app: family('app', ['name', 'version', 'identifier', 'bundle_type', 'platform_version',
      'supports_multiple_windows', 'register_listener', 'remove_listener']),
    window: family('window', ['list', 'scale_factor', 'inner_position', 'outer_position', 'inner_size', 'outer_size', 'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused', 'is_decorated', 'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_visible', 'is_enabled', 'is_always_on_top', 'title', 'theme', 'current_monitor', 'primary_monitor', 'available_monitors', 'monitor_from_point', 'cursor_position', 'activity_name', 'scene_identifier', 'toggle_maximize', 'show', 'hide', 'close', 'set_focus', 'set_badge_count']),
    webview: family('webview', ['list', 'position', 'size', 'internal_toggle_devtools', 'print', 'set_zoom', 'clear_all_browsing_data']),
    menu: family('menu', ['new', 'append', 'prepend', 'insert', 'remove', 'remove_at', 'items', 'get', 'popup', 'create_default', 'set_as_app_menu', 'set_as_window_menu', 'set_as_windows_menu_for_nsapp', 'set_as_help_menu_for_nsapp', 'text', 'set_text', 'is_enabled', 'set_enabled', 'set_accelerator', 'is_checked', 'set_checked', 'set_icon']),
    tray: family('tray', ['new', 'get_by_id', 'remove_by_id', 'set_icon', 'set_menu', 'set_tooltip', 'set_title', 'set_visible', 'set_temp_dir_path', 'set_icon_as_template', 'set_icon_with_as_template', 'set_show_menu_on_left_click']),
    path: family('path', ['resolve_directory', 'resolve', 'normalize', 'join', 'dirname', 'extname', 'basename', 'is_absolute']),
    image: family('image', ['new', 'from_bytes', 'from_path', 'rgba', 'size']),
    resources: family('resources', ['close'])
  };
  Object.defineProperty(window, '__KELVARA__', { value: api, writable: false, configurable: false, enumerable: false });
})();
