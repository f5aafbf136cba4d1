/* Tarnwell page functions for the pages that show the exam time (the question pages and the
   finish page); loaded after tarnwell.js. */
'use strict';

function SetAllTime(text) { TW.setFigure('fig-alltime', text); }

function SetLeaveTime(text) {
  TW.setFigure('fig-leavetime', text);
  var box = TW.byId('fig-leavetime');
  if (box) box.classList.toggle('is-out', box.getAttribute('data-value') === '0');
}
