/* Tarnwell page functions for the commentary dialog; loaded after tarnwell.js. */
'use strict';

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
