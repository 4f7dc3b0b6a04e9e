// A new window asked for by script, for a host outside the application.
document.getElementById('open').addEventListener('click', function () {
  window.open('https://foreign.test/opened', '_blank');
});
