/* Tarnwell page functions for the page that chooses the choose-to-answer problems; loaded
   after tarnwell.js. */
'use strict';

function AddQuestion(html, id) {
  TW.addChoice('choose-list', { type: 'checkbox', group: 'chosen', line: html, id: id, html: true });
}

// The paper has no choose-to-answer problems: the page says so, and the way on becomes the
// obvious button.
function SetNoQuestions() {
  document.body.classList.add('no-choice');
  var note = TW.byId('choose-empty');
  if (note) note.hidden = false;
  var list = TW.byId('choose-list');
  if (list) list.hidden = true;
  var next = TW.byId('xiayiwen');
  if (next) next.classList.remove('btn-primary', 'btn-large');
  var ok = TW.byId('ButtonOK');
  if (ok) {
    ok.classList.add('btn-primary', 'btn-large');
    TW.setText(ok, '继续 →');
    ok.focus();
  }
}
