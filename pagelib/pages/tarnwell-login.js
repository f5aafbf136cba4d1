/* Tarnwell page functions for the login dialog; loaded after tarnwell.js. */
'use strict';

function SetVersion(text) {
  var box = TW.byId('version');
  if (box) box.textContent = TW.str(text);
}

// A paper's title comes from a file on disk: shown as text.
function AddPaper(major, id) {
  TW.addChoice('paper-list', { type: 'radio', group: 'paper', line: major, id: id, html: false });
}

document.addEventListener('DOMContentLoaded', function () {
  // Enter in the login page's fields and list presses OK through the client's own script.
  if (document.body.classList.contains('login-page')) {
    var name = TW.byId('InputName');
    if (name) name.focus();
  }
});
