// Run in the page's world for tests and benchmarks, after the script itself (the pages allow
// no eval), whose last statement's value is `r`: that value as a string (null for none), a
// promise's once it settles.

var s = function (v) { return v === undefined || v === null ? null : String(v); };
return r && typeof r.then === 'function' ? r.then(s) : s(r);
