// The page side of the notification plug-in: one member of the page API object.
(function () {
  'use strict';
  const api = window.__KELVARA__;
  if (!api || api.notification) return;
  const call = function (op) {
    return function (args) { return api.core.invoke('notification:' + op, args === undefined ? {} : args); };
  };
  api.notification = Object.freeze({
    isPermissionGranted: call('is_permission_granted'),
    requestPermission: call('request_permission'),
    sendNotification: call('send_notification')
  });
})();
