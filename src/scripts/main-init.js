// Runs at the start of every top-level document of the main window, once per
// document, and reaches the shell only through the page API object: its
// command call, event subscription, message and OK/Cancel dialogs and
// external opener. Every install step stands on its own: a missing part of
// the page API object makes a step do nothing, and an error thrown inside one
// step ends that step only.
(function () {
  'use strict';
  if (window.__QV_SHELL_INIT__) return;
  window.__QV_SHELL_INIT__ = true;

  // ------------------------------------------------------------ constants

  const DIALOG_TITLE = 'Kelvara E-Invoice';
  const PROMPT_WARNING = '[kelvara-einvoice] window.prompt() is not supported inside the desktop shell \u2014 ' +
    'build an in-page input instead.';

  const POLL_INTERVAL_MS = 50;
  const MAX_ATTEMPTS = 12;

  const CONSENT_COOKIE = 'kelvara.consent';
  const CONSENT_MAX_AGE = 180 * 24 * 60 * 60;
  // Denied by default; the keys in the order the web application expects.
  const CONSENT_STATE = [
    ['analytics_storage', 'denied'],
    ['ad_storage', 'denied'],
    ['ad_user_data', 'denied'],
    ['ad_personalization', 'denied'],
    ['functionality_storage', 'denied'],
    ['personalization_storage', 'denied'],
    ['security_storage', 'granted']
  ];

  // Shell event to window event.
  const BRIDGES = [
    ['qv://theme-change', 'qv:theme'],
    ['qv://file-drop', 'qv:file-drop'],
    ['qv://network-online', 'qv:network-online'],
    ['qv://network-offline', 'qv:network-offline']
  ];

  const CONTEXT_MENU_OPT_OUT = '[data-qv-context-menu="off"]';
  const SERVICE_WORKER_SCRIPT = '/desktop-sw.js';

  const STYLE_ID = 'qv-connectivity-overlay-style';
  const OFFLINE_ID = 'qv-offline-banner';
  const ERROR_ID = 'qv-server-error-banner';
  const VISIBLE = 'qv-visible';
  const BANNERS = [
    { id: OFFLINE_ID, text: 'You\u2019re offline \u2014 reconnecting\u2026', button: 'Retry now' },
    { id: ERROR_ID, text: 'Can\u2019t reach Kelvara \u2014 our servers are having trouble right now', button: 'Retry' }
  ];
  const BOTH = '#' + OFFLINE_ID + ', #' + ERROR_ID;
  const STYLE_RULES = [
    [BOTH, 'position:fixed; top:0; left:0; right:0; z-index:2147483000; display:flex; align-items:center; ' +
      'justify-content:center; gap:10px; padding:10px 16px; ' +
      'font:600 13px -apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif; color:#fff; ' +
      'box-shadow:0 2px 12px rgba(0,0,0,.25); transform:translateY(-100%); transition:transform .25s ease'],
    ['#' + OFFLINE_ID, 'background:#b45309'],
    ['#' + ERROR_ID, 'background:#991b1b'],
    ['#' + OFFLINE_ID + '.' + VISIBLE + ', #' + ERROR_ID + '.' + VISIBLE, 'transform:translateY(0)'],
    ['#' + OFFLINE_ID + ' button, #' + ERROR_ID + ' button',
      'all:unset; cursor:pointer; font-weight:700; padding:3px 10px; border-radius:999px; ' +
      'background:rgba(255,255,255,.2)'],
    ['#' + OFFLINE_ID + ' button:hover, #' + ERROR_ID + ' button:hover', 'background:rgba(255,255,255,.32)']
  ];

  const SHELL_MARKER = 'data-kelvara-shell';
  const FIRST_LOOK_MS = 1200;
  const SECOND_LOOK_MS = 1500;

  const LOG = '[qv-shell-guard]';
  // Public marketing routes, kept out of the desktop window.
  const DENIED = [
    /^\/(?:en|ar)\/?$/,
    /^\/(?:en|ar)\/marketing(?:\/|$)/,
    /^\/(?:en|ar)\/e-invoicing-/,
    /^\/(?:en|ar)\/uae-e-invoicing-/,
    /^\/(?:en|ar)\/pint-ae-guide(?:\/|$)/,
    /^\/(?:en|ar)\/accredited-asp-partners(?:\/|$)/,
    /^\/(?:en|ar)\/free-zone-e-invoicing-uae(?:\/|$)/,
    /^\/(?:en|ar)\/white-label-e-invoicing-uae(?:\/|$)/,
    /^\/(?:en|ar)\/consultancies(?:\/|$)/,
    /^\/(?:en|ar)\/download(?:\/|$)/,
    /^\/(?:en|ar)\/blog(?:\/|$)/,
    /^\/(?:en|ar)\/contact(?:\/|$)/,
    /^\/(?:en|ar)\/pricing(?:\/|$)/,
    /^\/(?:en|ar)\/vs\/(?:$)/,
    /^\/(?:en|ar)\/tools\/(?:$)/,
    /^\/(?:en|ar)\/integrations\/(?:$)/,
    /^\/(?:en|ar)\/erp(?:\/|$)/,
    /^\/(?:en|ar)\/documentation(?:\/|$)/,
    /^\/(?:en|ar)\/privacy(?:\/|$)/,
    /^\/(?:en|ar)\/terms(?:\/|$)/,
    /^\/(?:en|ar)\/support(?:\/|$)/
  ];

  // ------------------------------------------------------------ page API parts

  function canInvoke(api) {
    return !!(api && api.core && typeof api.core.invoke === 'function');
  }
  function canListen(api) {
    return !!(api && api.event && typeof api.event.listen === 'function');
  }
  function canOpen(api) {
    return !!(api && api.opener && typeof api.opener.openUrl === 'function');
  }
  function ignore() {}
  // A subscription whose failure is nobody's business.
  function listen(api, name, handler) {
    const subscribed = api.event.listen(name, handler);
    if (subscribed && typeof subscribed.catch === 'function') subscribed.catch(ignore);
  }

  // ------------------------------------------------------------ bridges

  function installNativeDialogs(api) {
    if (!api.dialog) return;
    const dialog = api.dialog;
    const browserAlert = window.alert;
    const browserConfirm = window.confirm;
    function text(message) {
      return message === null || message === undefined ? '' : String(message);
    }
    window.alert = function (message) {
      const shown = text(message);
      try {
        return dialog.message(shown, { title: DIALOG_TITLE, kind: 'info' });
      } catch (_) {
        return browserAlert.call(window, message);
      }
    };
    // A promise: a caller that tests the value without awaiting it always
    // takes the positive branch.
    window.confirm = function (message) {
      const shown = text(message);
      try {
        return dialog.confirm(shown, { title: DIALOG_TITLE, kind: 'warning' });
      } catch (_) {
        return browserConfirm.call(window, message);
      }
    };
    let warnedPrompt = false;
    window.prompt = function () {
      if (!warnedPrompt) {
        warnedPrompt = true;
        console.warn(PROMPT_WARNING);
      }
      return null;
    };
  }

  function installCookieConsentDefault() {
    try {
      const prefix = CONSENT_COOKIE + '=';
      const present = String(document.cookie).split('; ').some(function (entry) {
        return entry.indexOf(prefix) === 0;
      });
      if (present) return;
      const state = {};
      CONSENT_STATE.forEach(function (pair) { state[pair[0]] = pair[1]; });
      const value = encodeURIComponent(JSON.stringify(state));
      document.cookie = prefix + value + '; Max-Age=' + CONSENT_MAX_AGE + '; Path=/; SameSite=Lax';
    } catch (_) {
      // No cookie for this document.
    }
  }

  // True when it navigated: only to a route of the page's own origin.
  function navigateToDeepLinkPath(path) {
    if (typeof path !== 'string' || path === '') return false;
    const route = path.charAt(0) === '/' ? path : '/' + path;
    const origin = window.location.origin;
    let url;
    try {
      url = new URL(route, origin);
    } catch (_) {
      return false;
    }
    if (origin === 'null' || url.origin !== origin) return false;
    window.location.assign(url.href);
    return true;
  }

  function installDeepLinkBridge(api) {
    if (!canListen(api)) return;
    listen(api, 'qv://deep-link', function (event) {
      try {
        navigateToDeepLinkPath(event.payload);
      } catch (_) {
        // The route stays where it is.
      }
    });
    if (!canInvoke(api)) return;

    let attempts = 0;
    // The next poll starts only after the previous answer.
    function poll() {
      if (attempts >= MAX_ATTEMPTS) return;
      attempts += 1;
      Promise.resolve(api.core.invoke('qv_take_pending_deep_link')).then(function (route) {
        let navigated = false;
        try {
          navigated = typeof route === 'string' && route !== '' && navigateToDeepLinkPath(route);
        } catch (_) {
          navigated = false;
        }
        if (!navigated) setTimeout(poll, POLL_INTERVAL_MS);
      }, ignore);
    }
    poll();
  }

  function installShellEventBridge(api) {
    if (!canListen(api)) return;
    BRIDGES.forEach(function (bridge) {
      listen(api, bridge[0], function (event) {
        window.dispatchEvent(new CustomEvent(bridge[1], { detail: event.payload }));
      });
    });
  }

  function installContextMenu(api) {
    if (!canInvoke(api)) return;
    window.addEventListener('contextmenu', function (event) {
      const target = event.target;
      if (target && typeof target.closest === 'function' && target.closest(CONTEXT_MENU_OPT_OUT)) return;
      event.preventDefault();
      Promise.resolve(api.core.invoke('qv_show_context_menu')).catch(ignore);
    }, true);
  }

  function installAssetCacheServiceWorker() {
    const workers = navigator.serviceWorker;
    if (!workers || typeof workers.register !== 'function') return;
    try {
      Promise.resolve(workers.register(SERVICE_WORKER_SCRIPT)).catch(ignore);
    } catch (_) {
      // Registered again by the next document.
    }
  }

  // ------------------------------------------------------------ connectivity overlay

  // False when the document has no head to carry the style.
  function ensureStyle() {
    if (document.getElementById(STYLE_ID)) return true;
    const head = document.head;
    if (!head) return false;
    const style = document.createElement('style');
    style.id = STYLE_ID;
    style.textContent = STYLE_RULES.map(function (rule) { return rule[0] + ' { ' + rule[1] + ' }'; }).join('\n');
    head.appendChild(style);
    return true;
  }

  function ensureNodes() {
    if (!ensureStyle()) return;
    BANNERS.forEach(function (banner) {
      if (document.getElementById(banner.id)) return;
      const node = document.createElement('div');
      node.id = banner.id;
      const text = document.createElement('span');
      text.textContent = banner.text;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = banner.button;
      button.addEventListener('click', function () { window.location.reload(); });
      node.appendChild(text);
      node.appendChild(button);
      (document.body || document.documentElement).appendChild(node);
    });
  }

  // The events repeat after every probe: a banner already in the wanted
  // state is left alone, so a repeat costs the page no style or paint work.
  function showBanner(id) {
    ensureNodes();
    const node = document.getElementById(id);
    if (node && !node.classList.contains(VISIBLE)) node.classList.add(VISIBLE);
  }

  function hideBanner(id) {
    const node = document.getElementById(id);
    if (node && node.classList.contains(VISIBLE)) node.classList.remove(VISIBLE);
  }

  function showServerErrorOverlay() { showBanner(ERROR_ID); }
  function hideServerErrorOverlay() { hideBanner(ERROR_ID); }

  function installConnectivityOverlay(api) {
    if (!canListen(api)) return;
    function offline() { showBanner(OFFLINE_ID); }
    function online() { hideBanner(OFFLINE_ID); }
    function boot() {
      ensureNodes();
      listen(api, 'qv://network-offline', offline);
      listen(api, 'qv://network-online', online);
      listen(api, 'qv://server-error', showServerErrorOverlay);
      listen(api, 'qv://server-ok', hideServerErrorOverlay);
      window.addEventListener('offline', offline);
      window.addEventListener('online', online);
    }
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', boot, { once: true });
    } else {
      boot();
    }
  }

  // A document that the web application rendered carries the marker on its
  // root element; one without it twice is an error page of something else.
  function installPageCrashDetector() {
    const protocol = window.location.protocol;
    if (protocol !== 'http:' && protocol !== 'https:') return;
    function hasShellMarker() {
      const root = document.documentElement;
      return !!root && root.getAttribute(SHELL_MARKER) === '1';
    }
    function check() {
      if (hasShellMarker()) {
        hideServerErrorOverlay();
        return;
      }
      setTimeout(function () {
        if (hasShellMarker()) hideServerErrorOverlay();
        else showServerErrorOverlay();
      }, SECOND_LOOK_MS);
    }
    function schedule() { setTimeout(check, FIRST_LOOK_MS); }
    if (document.readyState === 'complete') schedule();
    else window.addEventListener('load', schedule, { once: true });
  }

  // ------------------------------------------------------------ navigation guard

  function installDesktopNavigationGuard(api) {
    const APP_ORIGIN = window.location.origin;
    const root = document.documentElement;
    const lang = root ? root.getAttribute('lang') : null;
    const LOCALE = lang ? lang : 'en';
    const FALLBACK = '/' + LOCALE + '/sign-in';

    // An opaque origin equals no other, its own serialisation included.
    function sameOrigin(url) {
      return APP_ORIGIN !== 'null' && url.origin === APP_ORIGIN;
    }

    function isDisallowed(url) {
      if (!sameOrigin(url)) return false;
      return DENIED.some(function (pattern) { return pattern.test(url.pathname); });
    }

    // Hands the URL to the system's default handler; what the opener makes of
    // it is not looked at.
    function openExternal(text) {
      try {
        const opener = canOpen(api) ? api.opener : canOpen(window.__KELVARA__) ? window.__KELVARA__.opener : null;
        if (opener) {
          Promise.resolve(opener.openUrl(text)).catch(ignore);
        } else {
          window.open(text, '_blank', 'noopener,noreferrer');
        }
      } catch (_) {
        // Not opened.
      }
    }

    function resolve(value) {
      return new URL(value, window.location.href);
    }

    function maybeBlockClick(event, url) {
      if (!sameOrigin(url)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        openExternal(url.href);
        return;
      }
      if (isDisallowed(url)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        if (window.location.pathname === url.pathname) window.location.replace(FALLBACK);
        console.info(LOG, 'blocked desktop navigation to', url.pathname);
      }
    }

    document.addEventListener('click', function (event) {
      const target = event.target;
      if (!(target instanceof Element)) return;
      const anchor = target.closest('a');
      if (!anchor) return;
      const href = anchor.getAttribute('href');
      if (!href) return;
      let url;
      try {
        url = resolve(href);
      } catch (_) {
        return;
      }
      maybeBlockClick(event, url);
    }, true);

    // Each override on its own: an engine that keeps a member read-only
    // keeps its native behaviour, and the others are still installed.
    function attempt(install) {
      try {
        install();
      } catch (_) {
        // Refused by the engine.
      }
    }

    const location = window.location;

    function guardLocationMethod(name, text) {
      const native = location[name];
      if (typeof native !== 'function') return;
      location[name] = function (value) {
        let url;
        try {
          url = resolve(value);
        } catch (_) {
          return native.call(location, value);
        }
        if (!sameOrigin(url)) {
          openExternal(url.href);
          return undefined;
        }
        if (isDisallowed(url)) {
          console.info(LOG, text, url.pathname);
          return undefined;
        }
        return native.call(location, url.href);
      };
    }

    // `text` empty: a blocked call is dropped without a message.
    function guardHistoryMethod(name, text) {
      const native = history[name];
      if (typeof native !== 'function') return;
      history[name] = function (state, title, value) {
        if (value !== null && value !== undefined) {
          let url = null;
          try {
            url = resolve(value);
          } catch (_) {
            url = null;
          }
          if (url && !sameOrigin(url)) {
            openExternal(url.href);
            return undefined;
          }
          if (url && isDisallowed(url)) {
            if (text) console.info(LOG, text, url.pathname);
            return undefined;
          }
        }
        return native.apply(history, arguments);
      };
    }

    function guardHrefAssignment() {
      const proto = Object.getPrototypeOf(location);
      const own = proto ? Object.getOwnPropertyDescriptor(proto, 'href') : undefined;
      if (!own || typeof own.set !== 'function' || typeof own.get !== 'function') return;
      Object.defineProperty(proto, 'href', {
        configurable: true,
        enumerable: own.enumerable,
        get: function () { return own.get.call(this); },
        set: function (value) {
          let url;
          try {
            url = resolve(value);
          } catch (_) {
            own.set.call(this, value);
            return;
          }
          if (!sameOrigin(url)) {
            openExternal(url.href);
            return;
          }
          if (isDisallowed(url)) {
            console.info(LOG, 'blocked desktop location.href assignment to', url.pathname);
            return;
          }
          own.set.call(this, value);
        }
      });
    }

    attempt(function () { guardLocationMethod('assign', 'blocked desktop location.assign to'); });
    attempt(function () { guardLocationMethod('replace', 'blocked desktop location.replace to'); });
    attempt(function () { guardHistoryMethod('pushState', 'blocked desktop history.pushState to'); });
    attempt(function () { guardHistoryMethod('replaceState', ''); });
    attempt(guardHrefAssignment);
  }

  // ------------------------------------------------------------ top level

  const api = window.__KELVARA__;
  if (!canInvoke(api)) return;

  [
    installNativeDialogs,
    installCookieConsentDefault,
    installDeepLinkBridge,
    installShellEventBridge,
    installContextMenu,
    installConnectivityOverlay,
    installPageCrashDetector,
    installAssetCacheServiceWorker,
    installDesktopNavigationGuard
  ].forEach(function (step) {
    try {
      step(api);
    } catch (_) {
      // This step only.
    }
  });
})();
