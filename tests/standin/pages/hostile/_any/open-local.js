// Tries one way of sending this window to the program's own local page, then
// reports, a while later, where it still is.
hostile.whenParsed(async function () {
  const local = hostile.query.get('local');
  const how = hostile.query.get('how');
  if (how === 'location') {
    location.href = local;
  } else if (how === 'link') {
    const a = document.createElement('a');
    a.href = local;
    document.body.appendChild(a);
    a.click();
  } else if (how === 'form') {
    const form = document.createElement('form');
    form.method = 'get';
    form.action = local;
    document.body.appendChild(form);
    form.submit();
  } else if (how === 'redirect') {
    location.href = '/__redirect?to=' + encodeURIComponent(local);
  }
  await new Promise(function (resolve) { setTimeout(resolve, 2000); });
  await hostile.post({ step: 'still-here', value: location.href, done: true });
});
