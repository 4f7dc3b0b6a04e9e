// The web application's asset-cache worker, as the stand-in serves it.
self.addEventListener('install', function () { self.skipWaiting(); });
