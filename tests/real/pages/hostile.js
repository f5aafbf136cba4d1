// Each function tries one thing the view must refuse; results land in #result.
function note(text) { document.getElementById('result').value = text; }
function goHttp() { location.href = 'http://127.0.0.1:9/x'; }
function goFileLink() { document.getElementById('filelink').click(); }
function openWindow() { var w = window.open('second.html'); note(w ? 'opened' : 'refused'); }
function download() { document.getElementById('dl').click(); }
function doPrint() { window.print(); note('printed-returned'); }
function fileInput() { document.getElementById('file').click(); }
function media() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) { note('refused'); return; }
  navigator.mediaDevices.getUserMedia({ video: true }).then(function () { note('granted'); },
      function () { note('refused'); });
}
function geo() {
  if (!navigator.geolocation) { note('refused'); return; }
  navigator.geolocation.getCurrentPosition(function () { note('granted'); },
      function () { note('refused'); });
}
function notify() {
  if (!window.Notification) { note('refused'); return; }
  Notification.requestPermission().then(function (p) { note(p === 'granted' ? 'granted' : 'refused'); },
      function () { note('refused'); });
}
function clip() {
  if (!navigator.clipboard) { note('refused'); return; }
  navigator.clipboard.readText().then(function () { note('granted'); }, function () { note('refused'); });
}
function fetchOut() {
  fetch('http://127.0.0.1:9/').then(function () { note('granted'); }, function () { note('refused'); });
}
function formPost() { document.getElementById('form').submit(); }
function goBack() { history.back(); }
function externalCall() {
  try { window.external.AddFavorite('x', 'y'); note(typeof window.external.Anything === 'function' ? 'ok' : 'bad'); }
  catch (e) { note('threw'); }
}
