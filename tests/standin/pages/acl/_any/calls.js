// Calls each command of the case through the page API object, in order, and
// reports each outcome, then {"done": true}.
aclPage.whenParsed(async function () {
  const api = window.__KELVARA__;
  if (!api) return aclPage.post({ error: 'no page API object', done: true });
  for (const cmd of aclPage.config.calls) {
    const outcome = await aclPage.settle(api.core.invoke(cmd, { event: 'acl-probe' }));
    outcome.cmd = cmd;
    await aclPage.post(outcome);
  }
  await aclPage.post({ done: true });
});
