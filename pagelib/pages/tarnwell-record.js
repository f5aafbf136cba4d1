/* Tarnwell page functions for the pages that show the candidate record (the start-up check
   and the details dialog); loaded after tarnwell.js. */
'use strict';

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
