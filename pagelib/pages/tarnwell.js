/* Tarnwell page functions: the core that every page loads. The client fills the pages by
   calling global functions by name, (text, text, false) from the exam view and (text, text)
   from dialogs; results are ignored. A function whose elements a page lacks does nothing.
   Each family of pages adds its own functions in a file of its own (tarnwell-*.js), loaded
   after this one; a page loads only its family's files.

   Text rules: problem and option texts come from the paper and are HTML, made safe by the
   client before they arrive here (cleaner.html). Everything else
   that comes from outside (comments, user names, server replies, paper titles) is put in as
   plain text and can never become markup. */
'use strict';

// The families' files keep their state here too.
var TW = {};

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

/* ---------- candidate line ---------- */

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
});
