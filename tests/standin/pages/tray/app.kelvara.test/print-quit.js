// Once the test has set the flag "quit", asks for a print and for the end of
// the application in one turn, waiting for neither.
const api = window.__KELVARA__;

function whenFlag(name, then) {
  fetch('/__flag/' + name, { cache: 'no-store' })
    .then((r) => r.ok, () => false)
    .then((set) => (set ? then() : setTimeout(() => whenFlag(name, then), 50)));
}

whenFlag('quit', () => {
  api.core.invoke('qv_print');
  api.core.invoke('qv_request_exit');
});
