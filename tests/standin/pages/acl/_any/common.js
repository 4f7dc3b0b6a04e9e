// Shared by the access-table pages: the case this page runs and the report
// channel. On a stand-in page the case comes from the query string; on a
// local page the test puts window.__aclCase in front of the script.
var aclPage = (function () {
  'use strict';
  const query = new URLSearchParams(location.search);
  const config = window.__aclCase || {
    case: query.get('case'),
    calls: (query.get('calls') || '').split(',').filter(Boolean),
    report: '/__report',
    params: Object.fromEntries(query.entries())
  };

  // One JSON line in the stand-in's report file. no-cors: a local page
  // reports across origins and needs no answer.
  function post(entry) {
    entry.case = config.case;
    entry.page = location.href;
    return fetch(config.report, { method: 'POST', mode: 'no-cors', body: JSON.stringify(entry) })
      .then(function () {}, function () {});
  }

  // A call's outcome: the resolved value, or the rejection's text.
  function settle(promise) {
    return promise.then(function (value) { return { ok: true, value: value === undefined ? null : value }; },
                        function (error) { return { ok: false, error: String(error) }; });
  }

  // The bridge's listener and this page's scripts both start at document
  // start in no fixed order: calls wait for the parsed document.
  function whenParsed(fn) {
    const run = function () { fn().catch(function (e) { post({ error: String(e), done: true }); }); };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
    else run();
  }

  return { config: config, post: post, settle: settle, whenParsed: whenParsed };
})();
