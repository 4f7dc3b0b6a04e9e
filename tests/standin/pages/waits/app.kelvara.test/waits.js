// Opens the waits for the user that the query's "row" names, one after the
// other, and leaves them to the test: each reports its answer when it comes.
// Once every wait is asked for, the page reports so; once the test has set
// the flag "go" it calls an ordinary command and reports its answer and how
// long it took; with the flag "exit" it asks the application to end.
const api = window.__KELVARA__;
const row = new URLSearchParams(location.search).get('row') || '';
const bytes = Array.from(new TextEncoder().encode('%PDF-1.4 waits'));
let saves = 0;
let notes = 0;

function settle(name, promise) {
  return promise.then(
    (value) => report({ answer: name, value: value === undefined ? null : value }),
    (error) => report({ answer: name, error: String(error) }));
}

const OPEN = {
  save: () => { saves += 1; settle('save' + saves, api.core.invoke('qv_save_pdf', { filename: 'waits-' + saves + '.pdf', data: bytes })); },
  confirm: () => { settle('confirm', api.dialog.confirm('Go on with the wait test?', { title: 'Wait test question' })); },
  message: () => { settle('message', api.dialog.message('The wait test goes on.', { title: 'Wait test message' })); },
  menu: () => { settle('menu', api.core.invoke('qv_show_context_menu')); },
  // Answers once the print dialog is asked for; the dialog stays open.
  print: () => settle('print', api.core.invoke('qv_print')),
  // Answers once the notification service has.
  notify: () => { notes += 1; settle('notify' + notes, api.notification.notify({ title: 'Wait test ' + notes })); },
};

function flag(name) {
  return fetch('/__flag/' + name, { cache: 'no-store' }).then((r) => r.ok, () => false);
}

function whenFlag(name, then) {
  flag(name).then((set) => (set ? then() : setTimeout(() => whenFlag(name, then), 100)));
}

(async function () {
  for (const step of row.split(',').filter(Boolean)) await OPEN[step]();
  report({ opened: row });
  whenFlag('go', () => {
    const start = performance.now();
    api.core.invoke('qv_get_autostart').then(
      (value) => report({ ordinary: value, ms: performance.now() - start }),
      (error) => report({ ordinary: 'error', error: String(error), ms: performance.now() - start }));
  });
  whenFlag('exit', () => api.core.invoke('qv_request_exit'));
})();
