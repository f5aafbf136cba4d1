// One page function (`n`) called once for each argument list of `j` (JSON), in order,
// stopping after the first that does not run: one digit per call made, as call.js's status.

var f = window[n], runs = JSON.parse(j), out = '';
for (var i = 0; i < runs.length; i++) {
  var r = 0;
  if (typeof f !== 'function') {
    r = 1;
  } else {
    try { f.apply(window, runs[i]); } catch (e) { r = 2; }
  }
  out += r;
  if (r) break;
}
return out;
