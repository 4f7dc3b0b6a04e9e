// Asks the host every 200 ms; the first answer that does not come sends the
// page to the next report, whose load then fails too.
const ask = () => fetch('/__flag/none', { cache: 'no-store' }).then(
  () => setTimeout(ask, 200),
  () => { location.href = '/en/reports/2'; });
ask();
