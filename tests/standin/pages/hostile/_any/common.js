// Shared by the hostile pages: the case from the query string, reports to
// the stand-in, and call outcomes.
var hostile = (function () {
  'use strict';
  const query = new URLSearchParams(location.search);
  const id = query.get('case');

  function post(entry) {
    entry.case = id;
    entry.page = location.href;
    return fetch('/__report', { method: 'POST', body: JSON.stringify(entry) }).then(function () {}, function () {});
  }

  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value === undefined ? null : value }; },
                        function (error) { return { ok: false, error: String(error) }; });
  }

  // The bridge's listener and these scripts start in no fixed order: act on
  // the parsed document.
  function whenParsed(fn) {
    const run = function () { fn().catch(function (e) { post({ error: String(e), done: true }); }); };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
    else run();
  }

  return { query: query, post: post, settle: settle, whenParsed: whenParsed };
})();
