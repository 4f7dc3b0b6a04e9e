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
    permissionState: call('permission_state'),
    checkPermissions: call('check_permissions'),
    requestPermission: call('request_permission'),
    notify: call('notify'),
    show: call('show'),
    batch: call('batch'),
    cancel: call('cancel'),
    getPending: call('get_pending'),
    getActive: call('get_active'),
    removeActive: call('remove_active'),
    registerActionTypes: call('register_action_types'),
    registerListener: call('register_listener'),
    listChannels: call('list_channels'),
    createChannel: call('create_channel'),
    deleteChannel: call('delete_channel')
  });
})();
