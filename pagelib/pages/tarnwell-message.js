/* Tarnwell page functions for the message dialogs and the picture viewer; loaded after
   tarnwell.js. */
'use strict';

// Counter for the picture viewer: the file keeps its path, the address must change.
TW.imageVersion = 0;

TW.setEnabled = function (id, enabled) {
  var node = TW.byId(id);
  if (!node) return;
  if ('disabled' in node) node.disabled = !enabled;
  node.classList.toggle('is-disabled', !enabled);
  if (enabled) node.removeAttribute('aria-disabled'); else node.setAttribute('aria-disabled', 'true');
};

function EnableElment(id) { TW.setEnabled(id, true); }

function DisableElment(id) { TW.setEnabled(id, false); }

// The client writes each picture to the same file and calls this again: a new address per
// call makes the browser read the file afresh.
function SetImage(path) {
  var img = TW.byId('picture');
  if (!img) return;
  var text = TW.str(path);
  var address;
  if (/^data:image\/[a-z]+;base64,/i.test(text)) {
    // The picture itself, when it could not be written to its file.
    address = text;
  } else {
    var segments = text.split('/');
    for (var i = 0; i < segments.length; i++) segments[i] = encodeURIComponent(segments[i]);
    TW.imageVersion++;
    address = 'res://' + segments.join('/') + '?v=' + TW.imageVersion;
  }
  var note = TW.byId('viewer-note');
  if (note) {
    note.textContent = '正在加载图像……';
    note.hidden = false;
  }
  img.onload = function () {
    img.hidden = false;
    if (note) note.hidden = true;
  };
  img.onerror = function () {
    img.hidden = true;
    if (note) {
      note.textContent = '图像无法显示';
      note.hidden = false;
    }
  };
  img.src = address;
}
