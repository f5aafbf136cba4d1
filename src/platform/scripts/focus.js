// Run in the host's world: the handle of the element that has the keyboard focus, -1 none.

var tw = window.__tw;
var e = document.activeElement;
if (!tw || !e || e === document.body || e === document.documentElement) return -1;
return tw.handle(e);
