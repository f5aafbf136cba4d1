// Run in the page's world: the page's global function `n` called with the text `t`; its answer
// if it is a text, else null.

var f = window[n];
if (typeof f !== 'function') return null;
var r = f(t);
return typeof r === 'string' ? r : null;
