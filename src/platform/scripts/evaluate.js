// Run in the page's world for tests and benchmarks: the script `s`, evaluated as the page's
// own, and its result as a string (null for none).

var r = (0, eval)(s); return r === undefined || r === null ? null : String(r);
