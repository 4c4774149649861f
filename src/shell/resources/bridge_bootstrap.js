// Connects to the application's bridge object as soon as the page's world
// exists. ui/src/host.js waits on window.__velkorHost (resolves with the
// channel's objects) before its first call.
(function () {
  'use strict';
  if (window.__velkorHost || !window.qt || !window.qt.webChannelTransport) return;
  var transport = window.qt.webChannelTransport;
  Object.defineProperty(window, '__velkorHost', {
    value: new Promise(function (resolve) {
      new QWebChannel(transport, function (channel) { resolve(channel.objects); });
    }),
    enumerable: false,
    writable: false,
  });
})();
