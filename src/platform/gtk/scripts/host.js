// Injected at the start of every top-level document, in the host's own world: element
// handles for the view (indices into a list per document; a new document starts a new
// list) and the report of each click, with the id of the element clicked or of its nearest
// ancestor that has one.

(function () {
  if (window.__tw) return;
  var tw = { els: [], map: new Map() };
  tw.handle = function (e) {
    var h = tw.map.get(e);
    if (h === undefined) { h = tw.els.length; tw.els.push(e); tw.map.set(e, h); }
    return h;
  };
  window.__tw = tw;
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (t && t.nodeType !== 1) t = t.parentElement;
    var e = t;
    while (e && !e.id) e = e.parentElement;
    if (!e) return;
    window.webkit.messageHandlers.tarnwellClick.postMessage(
        JSON.stringify({ id: String(e.id), h: tw.handle(e) }));
  }, true);
})();
