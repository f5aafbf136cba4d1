// Functions the host calls by name in the tests.
function echo(a, b, c) {
  var out = document.getElementById('out');
  out.value = JSON.stringify([a, b, c, arguments.length]);
  document.title = a;
}
function thrower() {
  throw new Error('thrown on purpose');
}
function bump() {
  var c = document.getElementById('count');
  c.value = String(Number(c.value) + 1);
}
// Clicks the button from inside a call and keeps the call busy for a while, so that the
// click report and timer ticks arrive while the host waits.
function slowClick(ms) {
  document.getElementById('btn').click();
  var end = Date.now() + Number(ms);
  while (Date.now() < end) {}
}
function focusOut() {
  document.getElementById('out').focus();
}
// Appends its text to the out field: the order of calls shows in the field.
function append(text) {
  var out = document.getElementById('out');
  out.value = out.value + text;
}
// The page changes by itself, with nothing asked of it.
function checkLater(ms) {
  setTimeout(function () { document.getElementById('r1').checked = true; }, Number(ms));
}
// append, except that the text "!" throws before anything is appended.
function appendOrThrow(text) {
  if (text === '!') throw new Error('refused on purpose');
  append(text);
}
// Never returns: the page process stops answering.
function hang() {
  for (;;) {}
}
