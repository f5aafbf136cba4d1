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
  var report = function (e) {
    window.webkit.messageHandlers.tarnwellClick.postMessage(
        JSON.stringify({ id: String(e.id), h: tw.handle(e) }));
  };
  // Only what a person did: a page's script cannot press a button.
  document.addEventListener('click', function (ev) {
    if (!ev.isTrusted) return;
    var t = ev.target;
    if (t && t.nodeType !== 1) t = t.parentElement;
    var e = t;
    while (e && !e.id) e = e.parentElement;
    if (!e) return;
    report(e);
  }, true);
  // On the login page Enter in the name or password field or on the paper list presses OK,
  // reported from here since the page's own script can press nothing.
  document.addEventListener('keydown', function (ev) {
    if (!ev.isTrusted || (ev.key !== 'Enter' && ev.keyCode !== 13)) return;
    if (ev.shiftKey || ev.ctrlKey || ev.altKey || ev.metaKey) return;
    var body = document.body, t = ev.target;
    if (!body || !body.classList.contains('login-page') || !t || t.nodeType !== 1) return;
    var list = document.getElementById('paper-list');
    if (t.id !== 'InputName' && t.id !== 'InputPass' && !(list && list.contains(t))) return;
    ev.preventDefault();
    var ok = document.getElementById('ButtonOK');
    if (ok && !ok.disabled) report(ok);
  }, true);
})();
