// What nobody waits for, sent together in the page's world: `b` is a JSON list of
// ["call", name, arguments] (a page function) and ["of", idOrName, display] (the display of
// the one element of that id or name, if exactly one: nothing the page could not do itself,
// so it needs no protected world, and a whole fill is one message). Each item's outcome
// comes back in order, '\x01' between: empty when it ran, otherwise what went wrong.

var items = JSON.parse(b), out = [];
for (var i = 0; i < items.length; i++) {
  var it = items[i];
  if (it[0] === 'of') {
    var all = document.querySelectorAll('[id],[name]'), hit = null, several = false;
    for (var k = 0; k < all.length && !several; k++) {
      var c = all[k];
      if ((c.getAttribute('id') || '') !== it[1] && (c.getAttribute('name') || '') !== it[1]) continue;
      if (hit) several = true; else hit = c;
    }
    if (hit && !several) hit.style.display = it[2];
    out.push('');
    continue;
  }
  var f = window[it[1]];
  if (typeof f !== 'function') { out.push('no such function'); continue; }
  try {
    f.apply(window, it[2]);
    out.push('');
  } catch (e) {
    try { out.push('threw ' + String(e)); } catch (e2) { out.push('threw'); }
  }
}
return out.join('\x01');
