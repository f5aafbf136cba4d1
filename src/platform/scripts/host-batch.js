// Changes of elements handed out before, sent together in the host's world, where the
// handles live: `b` is a JSON list of [handle, op, value].

var tw = window.__tw, ops = JSON.parse(b);
for (var i = 0; i < ops.length; i++) {
  var op = ops[i], e = tw ? tw.els[op[0]] : undefined;
  if (!e || !e.isConnected) continue;
  if (op[1] === 'setChecked') e.checked = (op[2] === '1');
  else if (op[1] === 'setValue') { if ('value' in e) e.value = op[2]; }
  else if (op[1] === 'setDisplay') e.style.display = op[2];
}
return '';
