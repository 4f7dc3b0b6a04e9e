// Puts the web application's marker on the root element between the crash
// detector's first and second look.
window.addEventListener('load', function () {
  setTimeout(function () { document.documentElement.setAttribute('data-kelvara-shell', '1'); }, 1800);
});
