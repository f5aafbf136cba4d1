// Injected at the start of every document of every frame, in the page's world: an external
// object that takes any call and does nothing.

(function () {
  try {
    var nop = function () { return undefined; };
    var ext = new Proxy({}, {
      get: function (target, name) { return typeof name === 'symbol' ? undefined : nop; },
      set: function () { return true; },
      has: function () { return true; },
      deleteProperty: function () { return true; }
    });
    Object.defineProperty(window, 'external', { value: ext, writable: false, configurable: false });
  } catch (e) {}
})();
