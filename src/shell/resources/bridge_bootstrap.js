// Connects to the application's bridge object as soon as the page's world
// exists. ui/src/host.js waits on window.__velkorHost (resolves with the
// channel's objects) before its first call.
(function () {
  'use strict';
  if (window.__velkorHost) return;
  var transportOf = function () { return window.qt && window.qt.webChannelTransport; };
  Object.defineProperty(window, '__velkorHost', {
    value: new Promise(function (resolve, reject) {
      var connect = function () {
        new QWebChannel(transportOf(), function (channel) { resolve(channel.objects); });
      };
      if (transportOf()) {
        connect();
        return;
      }
      // A web process started anew after the previous one died gets the
      // transport a moment after its document exists.
      var waited = 0;
      var timer = setInterval(function () {
        waited += 20;
        if (transportOf()) {
          clearInterval(timer);
          connect();
        } else if (waited >= 10000) {
          clearInterval(timer);
          reject('no host');
        }
      }, 20);
    }),
    enumerable: false,
    writable: false,
  });
})();
