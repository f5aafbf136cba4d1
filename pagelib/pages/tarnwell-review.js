/* Tarnwell page functions for the result review; loaded after tarnwell.js. */
'use strict';

// The review table that the set_* functions fill.
TW.review = null;
TW.reviewCount = 0;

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
