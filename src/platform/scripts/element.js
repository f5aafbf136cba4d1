// Run in the host's world: the property `op` of the element of handle `h`, null when the
// element is gone.

var tw = window.__tw;
var e = tw ? tw.els[h] : undefined;
if (!e || !e.isConnected) return null;
switch (op) {
  case 'id': return String(e.getAttribute('id') || '');
  case 'name': return String(e.getAttribute('name') || '');
  case 'isInput': return e.tagName === 'INPUT' ? '1' : '0';
  case 'checked': return e.checked === true ? '1' : '0';
  case 'value': return e.value === undefined || e.value === null ? '' : String(e.value);
  case 'display': return String(e.style.display || '');
}
return null;
