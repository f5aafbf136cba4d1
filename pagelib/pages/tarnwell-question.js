/* Tarnwell page functions for the question pages; loaded after tarnwell.js. */
'use strict';

TW.setMeter = function (id, value) {
  var box = TW.byId(id);
  if (!box) return;
  var text = TW.trim(value);
  var number = /^-?\d+(\.\d+)?$/.test(text) ? Math.floor(Number(text)) : NaN;
  var fill = box.querySelector('.meter-fill');
  var label = box.querySelector('.meter-value');
  if (isNaN(number)) {
    if (fill) fill.style.width = '0';
    if (label) label.textContent = '—';
    box.removeAttribute('data-value');
    return;
  }
  var shown = Math.max(0, Math.min(100, number));
  if (fill) fill.style.width = shown + '%';
  if (label) label.textContent = shown + '%';
  box.setAttribute('data-value', String(shown));
  return shown;
};

TW.setMode = function (multi) {
  document.body.classList.toggle('mode-multi', multi);
  document.body.classList.toggle('mode-single', !multi);
  // Check boxes on the shared page belong to the choose-to-answer section: one answer will do.
  var anyNumber = /gongyong_duoxuan\.html$/i.test(location.pathname);
  TW.setText(TW.byId('option-hint'),
             !multi ? '请选择一个最合适的答案。'
                    : anyNumber ? '请选择一个或多个答案，再次点击可取消。'
                                : '请选择两个或两个以上的答案，再次点击可取消。');
  var name = document.body.getAttribute(multi ? 'data-title-multi' : 'data-title-single');
  if (name) TW.setText(TW.byId('section-title'), name);
  // The shared page's button leaves the shared-stem section for the choose page, but ends
  // the choose-to-answer section with the hand-in: its label says which.
  if (anyNumber) TW.setText(TW.byId('ButtonOK'), multi ? '结束答题，交卷' : '进入下一部分');
};

function SetProblem(html) {
  var box = TW.byId('problem');
  if (box) box.innerHTML = TW.str(html);
}

function SetAsk(html) {
  var box = TW.byId('ask');
  if (!box) return;
  box.innerHTML = TW.str(html);
  var block = TW.byId('ask-block');
  if (block) block.hidden = TW.isBlank(box.textContent) && !box.querySelector('img');
}

// Option lines are "A.text"; a shared name keeps the radios one group.
function DoClickradio(line, id) {
  TW.setMode(false);
  TW.addChoice('options', { type: 'radio', group: 'answer', line: line, id: id, html: true, lettered: true });
}

function DoClickcheckbox(line, id) {
  TW.setMode(true);
  TW.addChoice('options', { type: 'checkbox', group: 'answer', line: line, id: id, html: true, lettered: true });
}

function setCheckBoxValue(id, value) {
  var input = TW.byId(id);
  if (!input || !('checked' in input)) return;
  input.checked = TW.trim(value) === '1';
  TW.syncOptions();
}

function SetAllCount(text) { TW.setFigure('fig-allcount', text); }

function SetCurCount(text) { TW.setFigure('fig-curcount', text); }

// Time used, in percent of the exam time.
function setLeftProcess(percent) {
  var shown = TW.setMeter('meter-time', percent);
  var box = TW.byId('meter-time');
  if (box) box.classList.toggle('is-late', shown === 100);
}

// Problems answered, in percent of all problems.
function setRightProcess(percent) { TW.setMeter('meter-answered', percent); }
