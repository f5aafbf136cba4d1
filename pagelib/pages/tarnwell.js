/* Tarnwell page functions. The client fills the pages by calling these global functions by
   name, (text, text, false) from the exam view and (text, text) from dialogs; results are
   ignored. A function whose elements a page lacks does nothing.

   Text rules: problem and option texts come from the paper and are HTML, made safe by the
   client before they arrive here (cleaner.html). Everything else
   that comes from outside (comments, user names, server replies, paper titles) is put in as
   plain text and can never become markup. */
'use strict';

var TW = {
  // Counter for the picture viewer: the file keeps its path, the address must change.
  imageVersion: 0,
  // The review table that the set_* functions of result.html fill.
  review: null,
  reviewCount: 0
};

TW.str = function (value) {
  return value === undefined || value === null ? '' : String(value);
};

TW.byId = function (id) {
  return id ? document.getElementById(TW.str(id)) : null;
};

TW.el = function (tag, className, text) {
  var node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
};

TW.isBlank = function (text) {
  return TW.str(text).replace(/[\s\u00a0\u3000]+/g, '') === '';
};

TW.trim = function (text) {
  return TW.str(text).replace(/^[\s\u00a0\u3000]+|[\s\u00a0\u3000]+$/g, '');
};

// Markup from a trusted source turned into its plain text, in a detached document where
// nothing runs and nothing loads.
TW.htmlToText = function (html) {
  var doc = new DOMParser().parseFromString('<body>' + TW.str(html) + '</body>', 'text/html');
  return doc.body ? doc.body.textContent : '';
};

// "label：value" or "label:value" split at the first colon; no colon gives no label.
TW.splitLabel = function (line) {
  var text = TW.str(line);
  var match = /^([^:：]*[:：])([\s\S]*)$/.exec(text);
  if (!match) return { label: '', value: TW.trim(text) };
  return { label: TW.trim(match[1]).replace(/[:：]$/, ''), value: TW.trim(match[2]) };
};

// "考试时间：120分钟", "标准时间：  90\t 分钟", "试题总数：10" -> label, number, unit.
TW.splitFigure = function (line) {
  var parts = TW.splitLabel(line);
  var match = /^(-?\d+)\s*([\s\S]*)$/.exec(parts.value);
  if (!match) return { label: parts.label, number: parts.value, unit: '' };
  return { label: parts.label, number: match[1], unit: TW.trim(match[2]) };
};

TW.setFigure = function (id, line) {
  var box = TW.byId(id);
  if (!box) return;
  var figure = TW.splitFigure(line);
  var label = box.querySelector('.fig-label');
  var value = box.querySelector('.fig-value');
  if (label && figure.label) label.textContent = figure.label;
  if (value) {
    value.textContent = figure.number;
    if (figure.unit) value.appendChild(TW.el('span', 'unit', figure.unit));
  }
  box.setAttribute('data-value', figure.number);
};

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

// Keeps the look of every option row in step with its input; radios of a group change
// together without events, so all rows are looked at.
TW.syncOptions = function () {
  var rows = document.querySelectorAll('label.option');
  for (var i = 0; i < rows.length; i++) {
    var input = rows[i].querySelector('input');
    rows[i].classList.toggle('is-checked', !!(input && input.checked));
  }
};

// One option row: a <label> around a real input with the id the client passed, so the
// whole row is a click target. `choice.html`: the text is markup from the paper;
// `choice.lettered`: the line starts with its letter ("A.text"), shown as the badge.
TW.addChoice = function (listId, choice) {
  var list = TW.byId(listId);
  var key = TW.str(choice.id);
  if (!list || !key) return null;
  var old = document.getElementById(key);
  if (old) {
    // The client finds inputs by id and fails on duplicates: replace an earlier row of the
    // same id, and never shadow another element.
    var oldRow = old.closest('label.option');
    if (!oldRow) return null;
    oldRow.remove();
  }

  var text = TW.str(choice.line);
  var letter = '';
  var match = choice.lettered ? /^([\s\S])\.([\s\S]*)$/.exec(text) : null;
  if (match) {
    letter = match[1];
    text = match[2];
  } else {
    letter = String(list.querySelectorAll('label.option').length + 1);
  }

  var multi = choice.type === 'checkbox';
  var row = TW.el('label', 'option' + (multi ? ' is-multi' : ''));
  row.htmlFor = key;
  var input = document.createElement('input');
  input.type = multi ? 'checkbox' : 'radio';
  input.id = key;
  input.name = choice.group;
  input.addEventListener('change', TW.syncOptions);
  // The arrows move the paper chosen in the login's list: its row follows into sight. (Only
  // there: on the question pages, which are also loaded ahead unseen, scrolling on focus left
  // the page processes growing over a long exam.)
  if (listId === 'paper-list')
    input.addEventListener('focus', function () { row.scrollIntoView({ block: 'nearest' }); });
  row.appendChild(input);
  row.appendChild(TW.el('span', 'letter', letter));
  var body = TW.el('span', 'option-text');
  if (choice.html) body.innerHTML = text; else body.textContent = text;
  row.appendChild(body);
  row.appendChild(TW.el('span', 'tick', '✓'));
  list.appendChild(row);
  // A new input starts unchecked and changes no other row: only its own row is brought in
  // step (the client adds dozens of rows one call at a time).
  row.classList.toggle('is-checked', input.checked);
  return input;
};

// Called once per option row: texts are set only when they change, so that the rows that
// follow leave the rest of the page as it is.
TW.setText = function (node, text) {
  if (node && node.textContent !== text) node.textContent = text;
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

TW.setEnabled = function (id, enabled) {
  var node = TW.byId(id);
  if (!node) return;
  if ('disabled' in node) node.disabled = !enabled;
  node.classList.toggle('is-disabled', !enabled);
  if (enabled) node.removeAttribute('aria-disabled'); else node.setAttribute('aria-disabled', 'true');
};

/* ---------- candidate line and details ---------- */

// The summary line is HTML from the client's own record ("&nbsp;姓名：\t张三&nbsp;性别:\t男...").
// It is shown as label and value pairs; whatever markup it holds is reduced to text.
function SetMyName(html) {
  var box = TW.byId('candidate');
  if (!box) return;
  var parts = TW.htmlToText(html).split('\u00a0');
  box.textContent = '';
  for (var i = 0; i < parts.length; i++) {
    if (TW.isBlank(parts[i])) continue;
    var item = TW.splitLabel(parts[i]);
    var chip = TW.el('span', 'chip');
    if (item.label) chip.appendChild(TW.el('span', 'chip-label', item.label));
    chip.appendChild(TW.el('span', 'chip-value' + (item.value ? '' : ' is-empty'), item.value || '—'));
    box.appendChild(chip);
  }
}

// One line of the candidate record: a label directly followed by its value.
function AddInfoMsg(line) {
  var list = TW.byId('info-list');
  if (!list) return;
  var item = TW.splitLabel(line);
  var row = TW.el('div', 'info-row');
  row.appendChild(TW.el('dt', '', item.label || ''));
  row.appendChild(TW.el('dd', item.value ? '' : 'is-empty', item.value || '未填写'));
  list.appendChild(row);
}

/* ---------- question pages ---------- */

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

function SetAllTime(text) { TW.setFigure('fig-alltime', text); }

function SetLeaveTime(text) {
  TW.setFigure('fig-leavetime', text);
  var box = TW.byId('fig-leavetime');
  if (box) box.classList.toggle('is-out', box.getAttribute('data-value') === '0');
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

/* ---------- choose page ---------- */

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

/* ---------- finish page ---------- */

function SetAddTime(text) {
  TW.setFigure('fig-addtime', text);
  var box = TW.byId('fig-addtime');
  if (box) box.classList.toggle('alert', /^[1-9]/.test(box.getAttribute('data-value') || ''));
}

function SetUseTime(text) { TW.setFigure('fig-usetime', text); }

function SetDoCount(text) { TW.setFigure('fig-docount', text); }

function SetLeaveCount(text) { TW.setFigure('fig-leavecount', text); }

/* ---------- result review ---------- */

TW.reviewRow = function (table, label, className) {
  var row = table.insertRow(-1);
  if (className) row.className = className;
  var head = TW.el('th', '', label);
  row.appendChild(head);
  var cell = row.insertCell(-1);
  return { row: row, cell: cell };
};

// Only the number of tables is shown: the review gives verdicts one by one, never a score.
TW.updateReviewSummary = function () {
  var all = TW.byId('count-all');
  if (all) all.textContent = String(TW.reviewCount);
  var empty = TW.byId('review-empty');
  if (empty) empty.hidden = TW.reviewCount > 0;
};

TW.commentButton = function (id, qid, label) {
  var button = document.createElement('input');
  button.type = 'button';
  button.id = id;
  button.name = qid;
  button.value = label;
  button.className = 'btn btn-small' + (id === 'sendCommentary' ? ' btn-quiet' : '');
  return button;
};

// A new review table for one ask. Its two commentary buttons carry the question id as their
// name; every table repeats the same two ids, and the client reads the name of the one clicked.
function makeTable(qid) {
  var list = TW.byId('review-list');
  if (!list) return;
  var id = TW.str(qid);
  var card = TW.el('section', 'review');
  card.setAttribute('data-qid', id);
  var table = document.createElement('table');
  card.appendChild(table);

  var headRow = table.insertRow(-1);
  headRow.className = 'review-head';
  var headCell = headRow.insertCell(-1);
  headCell.colSpan = 2;
  var inner = TW.el('div', 'review-head-inner');
  var title = TW.el('span', 'review-title');
  var verdict = TW.el('span', 'verdict');
  var tools = TW.el('span', 'review-tools');
  tools.appendChild(TW.commentButton('viewCommentary', id, '查看评论'));
  tools.appendChild(TW.commentButton('sendCommentary', id, '发表评论'));
  inner.appendChild(title);
  inner.appendChild(verdict);
  inner.appendChild(tools);
  headCell.appendChild(inner);

  var stem = TW.reviewRow(table, '题干', 'stem-row');
  stem.row.hidden = true;
  var question = TW.reviewRow(table, '题目');
  question.cell.className = 'question-cell';
  var options = TW.reviewRow(table, '选项');
  var optionList = TW.el('ol', 'review-options');
  options.cell.appendChild(optionList);
  var answers = TW.reviewRow(table, '作答', 'answer-row');
  var answerBox = TW.el('div', 'answers');
  var selBox = TW.el('span');
  selBox.appendChild(TW.el('span', 'answer-label', '你的答案'));
  var sel = TW.el('span', 'answer-letters is-empty', '未作答');
  selBox.appendChild(sel);
  var rightBox = TW.el('span');
  rightBox.appendChild(TW.el('span', 'answer-label', '正确答案'));
  var right = TW.el('span', 'answer-letters is-empty', '—');
  rightBox.appendChild(right);
  answerBox.appendChild(selBox);
  answerBox.appendChild(rightBox);
  answers.cell.appendChild(answerBox);

  list.appendChild(card);
  TW.review = {
    card: card, title: title, verdict: verdict, stemRow: stem.row, stem: stem.cell,
    question: question.cell, options: optionList, sel: sel, right: right,
    selText: '', rightText: ''
  };
  TW.reviewCount++;
  TW.updateReviewSummary();
}

function set_titleProblem(text) {
  if (TW.review) TW.review.title.textContent = TW.str(text);
}

function set_tiGan(html) {
  if (!TW.review) return;
  TW.review.stem.innerHTML = TW.str(html);
  TW.review.stemRow.hidden = TW.isBlank(TW.review.stem.textContent) && !TW.review.stem.querySelector('img');
}

function set_tiWen(html) {
  if (TW.review) TW.review.question.innerHTML = TW.str(html);
}

TW.setVerdict = function (text, right) {
  var review = TW.review;
  if (!review) return;
  review.verdict.textContent = TW.str(text);
  review.verdict.className = 'verdict ' + (right ? 'ok' : 'bad');
  review.card.classList.toggle('is-right', right);
  review.card.classList.toggle('is-wrong', !right);
};

function set_YouRightTD(text) { TW.setVerdict(text, true); }

function set_YouErrorTD(text) { TW.setVerdict(text, false); }

function set_canSelOption(html) {
  if (!TW.review) return;
  var text = TW.str(html);
  var item = TW.el('li');
  var match = /^([\s\S])\.([\s\S]*)$/.exec(text);
  item.setAttribute('data-letter', match ? match[1] : '');
  item.appendChild(TW.el('span', 'mark'));
  var body = TW.el('span', 'option-text');
  body.innerHTML = text;
  item.appendChild(body);
  TW.review.options.appendChild(item);
}

// Adds a letter to the table's chosen or right answers and marks that option row.
TW.markOption = function (text, field, box, className, emptyText) {
  var review = TW.review;
  if (!review) return;
  var raw = TW.str(text);
  review[field] += raw;
  var letters = TW.trim(review[field]);
  review[box].textContent = letters || emptyText;
  review[box].classList.toggle('is-empty', !letters);
  var letter = TW.trim(raw);
  if (!letter) return;
  var items = review.options.children;
  for (var i = 0; i < items.length; i++) {
    if (items[i].getAttribute('data-letter') === letter) {
      items[i].classList.add(className);
      var mark = items[i].querySelector('.mark');
      var chosen = items[i].classList.contains('chosen');
      var right = items[i].classList.contains('right');
      if (mark) mark.textContent = chosen && right ? '✓ 已选' : chosen ? '✗ 已选' : '正确项';
    }
  }
};

function set_selOption(text) { TW.markOption(text, 'selText', 'sel', 'chosen', '未作答'); }

function set_rightOption(text) { TW.markOption(text, 'rightText', 'right', 'right', '—'); }

/* ---------- message dialogs ---------- */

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

/* ---------- login dialog ---------- */

function SetVersion(text) {
  var box = TW.byId('version');
  if (box) box.textContent = TW.str(text);
}

// A paper's title comes from a file on disk: shown as text.
function AddPaper(major, id) {
  TW.addChoice('paper-list', { type: 'radio', group: 'paper', line: major, id: id, html: false });
}

/* ---------- commentary dialog ---------- */

// Comments come from the server and from other candidates: text only, never markup.
function AddComment(heading, text) {
  var list = TW.byId('comment-list');
  if (!list) return;
  var item = TW.el('article', 'comment');
  var head = TW.el('div', 'comment-head');
  var title = TW.str(heading);
  var match = /^用户名：([\s\S]*?)\s*评论日期：([\s\S]*)$/.exec(title);
  if (match) {
    head.appendChild(TW.el('span', 'comment-user', match[1]));
    head.appendChild(TW.el('span', 'comment-date', match[2]));
  } else {
    head.appendChild(TW.el('span', 'comment-user', title));
  }
  item.appendChild(head);
  item.appendChild(TW.el('p', 'comment-text', TW.str(text)));
  list.appendChild(item);
}

function SetPage(current, count) {
  var box = TW.byId('page-info');
  if (box) box.textContent = '第 ' + TW.trim(current) + ' / ' + TW.trim(count) + ' 页';
}

/* ---------- page set-up ---------- */

// On exam pages the client owns the keyboard: the arrows move between questions and the
// letter keys choose. A focused option input must not also react to them, or a Right key
// would change the answer just before the client reads it.
TW.guardOptionKeys = function (event) {
  if (document.body.classList.contains('login-page')) return;
  var target = event.target;
  if (!target || !target.closest || !target.closest('label.option')) return;
  var key = event.key;
  if (key === ' ' || key === 'Spacebar' || key === 'Enter' || /^Arrow/.test(key) ||
      key === 'Home' || key === 'End' || key === 'PageUp' || key === 'PageDown') {
    event.preventDefault();
  }
};

// The window itself never scrolls; the page's scrolling region does, also from the keyboard:
// the region around the focused element, else the page's largest one.
TW.scrollRegion = function (from) {
  var scrollable = function (node) {
    if (!node || node.nodeType !== 1 || node.scrollHeight <= node.clientHeight + 1) return false;
    var overflow = getComputedStyle(node).overflowY;
    return overflow === 'auto' || overflow === 'scroll';
  };
  for (var node = from; node && node !== document.body; node = node.parentElement) {
    if (scrollable(node)) return node;
  }
  var best = null;
  var all = document.querySelectorAll('.page-body, .paper-list');
  for (var i = 0; i < all.length; i++) {
    if (scrollable(all[i]) && (!best || all[i].clientHeight > best.clientHeight)) best = all[i];
  }
  return best;
};

TW.scrollKeys = function (event) {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  var target = event.target;
  // Fields and choices keep their own keys (the arrows choose a paper in its list).
  if (target && target.closest && target.closest('input, textarea, select, [contenteditable]')) return;
  var region = TW.scrollRegion(target && target.nodeType === 1 ? target : null);
  if (!region) return;
  var page = Math.max(40, region.clientHeight * 0.85);
  var steps = { ArrowDown: 48, ArrowUp: -48, PageDown: page, PageUp: -page,
                End: region.scrollHeight, Home: -region.scrollHeight };
  if (!(event.key in steps)) return;
  event.preventDefault();
  region.scrollTop += steps[event.key];
};

document.addEventListener('DOMContentLoaded', function () {
  // No form on these pages may submit and leave the page: the client does all navigation.
  var forms = document.querySelectorAll('form');
  for (var i = 0; i < forms.length; i++) {
    forms[i].addEventListener('submit', function (event) { event.preventDefault(); });
  }
  document.addEventListener('click', TW.syncOptions);
  document.addEventListener('keydown', TW.guardOptionKeys, true);
  document.addEventListener('keyup', TW.guardOptionKeys, true);
  document.addEventListener('keypress', TW.guardOptionKeys, true);
  document.addEventListener('dragstart', function (event) { event.preventDefault(); });
  document.addEventListener('keydown', TW.scrollKeys);

  // Enter in the login page's fields and list presses OK through the client's own script.
  if (document.body.classList.contains('login-page')) {
    var name = TW.byId('InputName');
    if (name) name.focus();
  }
});
