/* Tarnwell page functions for the finish page; loaded after tarnwell.js. */
'use strict';

function SetAddTime(text) {
  TW.setFigure('fig-addtime', text);
  var box = TW.byId('fig-addtime');
  if (box) box.classList.toggle('alert', /^[1-9]/.test(box.getAttribute('data-value') || ''));
}

function SetUseTime(text) { TW.setFigure('fig-usetime', text); }

function SetDoCount(text) { TW.setFigure('fig-docount', text); }

function SetLeaveCount(text) { TW.setFigure('fig-leavecount', text); }
