// Run in the host's world. The element whose id or name is `n`: its handle, -1 none, -2
// several. Unless the page is very large, a snapshot of every element with an id or a name
// follows after '\x03' (records of handle, flags, display, id and name), so that the reads
// that come next need not ask again.

var tw = window.__tw;
if (!tw) return null;
var all = document.querySelectorAll('[id],[name]');
var found = -1, count = 0, parts = [], whole = all.length <= 2000;
for (var i = 0; i < all.length; i++) {
  var e = all[i];
  var id = e.getAttribute('id') || '', name = e.getAttribute('name') || '';
  if (id === n || name === n) {
    count++;
    if (found < 0) found = tw.handle(e);
  }
  if (!whole) continue;
  var display = String((e.style && e.style.display) || '');
  if (/[\x00-\x03]/.test(id + name + display)) { whole = false; continue; }
  parts.push(tw.handle(e) + '\x01' + (e.tagName === 'INPUT' ? 'I' : '') +
             (e.checked === true ? 'C' : '') + '\x01' + display + '\x01' + id + '\x01' + name + '\x02');
}
var r = String(count === 0 ? -1 : count > 1 ? -2 : found);
return whole ? r + '\x03' + parts.join('') : r;
