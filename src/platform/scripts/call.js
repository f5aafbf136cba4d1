// A page function called by name (`n`) with its arguments as JSON data (`j`): 0 it ran,
// 1 no such function, 2 it threw. With `w` set, the names of the page's own functions
// follow, so that later calls know which names exist without asking.

var r = 0;
var f = window[n];
if (typeof f !== 'function') {
  r = 1;
} else {
  try { f.apply(window, JSON.parse(j)); } catch (e) { r = 2; }
}
if (!w) return r;
var names = [];
var keys = Object.keys(window);
for (var i = 0; i < keys.length; i++) {
  try {
    if (typeof window[keys[i]] === 'function' && keys[i].indexOf('\x01') < 0) names.push(keys[i]);
  } catch (e) {}
}
return String(r) + '\x01' + names.join('\x01');
