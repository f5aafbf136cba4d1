// The moderation page. Everything that comes from the server (names, comment texts,
// question ids) is put in as text, never as markup. The token lives in this tab's
// sessionStorage only and travels in the Authorization header, never in an address.
'use strict';

(function () {
  const KEY = 'tarnwell-admin-token';
  const REFRESH_MS = 5000;
  const state = { view: 'questions', search: '', questionsPage: 1, qid: '', commentsPage: 1, auditPage: 1 };
  let refreshTimer = null;

  const $ = (id) => document.getElementById(id);
  const token = () => sessionStorage.getItem(KEY) || '';

  function el(tag, props, children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(props || {})) {
      if (name === 'text') node.textContent = value;
      else if (name === 'className') node.className = value;
      else if (name === 'dataset') Object.assign(node.dataset, value);
      else node.setAttribute(name, value);
    }
    for (const child of children || []) node.appendChild(child);
    return node;
  }

  function setStatus(text) {
    const status = $('status');
    status.textContent = text || '';
    status.hidden = !text;
  }

  class SignedOut extends Error {}

  // One API call. A 401 signs the tab out; other failures carry the server's message.
  async function api(method, path, query) {
    const url = new URL(path, window.location.origin);
    for (const [name, value] of Object.entries(query || {})) url.searchParams.set(name, value);
    const options = { method, headers: { Authorization: 'Bearer ' + token() }, cache: 'no-store', credentials: 'omit' };
    if (method === 'POST') {
      options.headers['Content-Type'] = 'application/json';
      options.body = '{}';
    }
    let response;
    try {
      response = await fetch(url, options);
    } catch (e) {
      throw new Error('无法连接到评论服务器');
    }
    let body = {};
    try {
      body = await response.json();
    } catch (e) {
      body = {};
    }
    if (response.status === 401) {
      signOut('口令不正确，请重新输入');
      throw new SignedOut();
    }
    if (response.status === 429) {
      const wait = response.headers.get('Retry-After');
      signOut('口令错误次数过多，请' + (wait ? wait + '秒' : '稍') + '后再试');
      throw new SignedOut();
    }
    if (!response.ok) throw new Error(body.message || ('请求失败（' + response.status + '）'));
    return body;
  }

  function showSignedIn(signedIn) {
    $('signin-view').hidden = signedIn;
    $('nav').hidden = !signedIn;
    if (!signedIn) {
      for (const view of document.querySelectorAll('.view')) view.hidden = true;
      stopRefresh();
    }
  }

  function signOut(message) {
    sessionStorage.removeItem(KEY);
    setStatus('');
    showSignedIn(false);
    $('signin-message').textContent = message || '';
    $('token').value = '';
    $('token').focus();
  }

  function pager(id, page, pages, go) {
    const box = $(id);
    box.querySelector('.where').textContent = '第 ' + page + ' / ' + pages + ' 页';
    const prev = box.querySelector('.prev');
    const next = box.querySelector('.next');
    prev.disabled = page <= 1;
    next.disabled = page >= pages;
    prev.onclick = () => go(page - 1);
    next.onclick = () => go(page + 1);
  }

  function commentItem(c, withQuestion) {
    const meta = el('div', { className: 'meta' }, [
      el('span', { className: 'name', text: c.username }),
      el('span', { className: 'date', text: c.date }),
    ]);
    if (withQuestion) {
      meta.appendChild(document.createTextNode('　题目 '));
      const link = el('button', { type: 'button', className: 'qid', text: c.qid });
      link.addEventListener('click', () => openQuestion(c.qid, 1));
      meta.appendChild(link);
    }
    if (c.hidden) meta.appendChild(el('span', { className: 'badge', text: '已隐藏' }));
    const toggle = el('button', {
      type: 'button',
      className: 'toggle ' + (c.hidden ? 'show' : 'hide'),
      text: c.hidden ? '恢复显示' : '隐藏',
      dataset: { id: String(c.id), action: c.hidden ? 'show' : 'hide' },
    });
    toggle.addEventListener('click', () => setHidden(c.id, !c.hidden));
    return el('li', { className: c.hidden ? 'is-hidden' : '', dataset: { id: String(c.id), hidden: String(c.hidden) } }, [
      meta,
      el('div', { className: 'text', text: c.text }),
      el('div', { className: 'actions' }, [toggle]),
    ]);
  }

  async function setHidden(id, hide) {
    try {
      await api('POST', '/admin/api/comments/' + encodeURIComponent(String(id)) + (hide ? '/hide' : '/show'));
      setStatus('');
      await render();
    } catch (e) {
      if (!(e instanceof SignedOut)) setStatus(e.message);
    }
  }

  async function loadQuestions() {
    const query = { page: String(state.questionsPage) };
    if (state.search) query.q = state.search;
    const data = await api('GET', '/admin/api/questions', query);
    const body = $('questions-table').tBodies[0];
    body.replaceChildren();
    for (const q of data.questions) {
      const link = el('button', { type: 'button', className: 'qid', text: q.qid });
      link.addEventListener('click', () => openQuestion(q.qid, 1));
      body.appendChild(el('tr', { dataset: { qid: q.qid } }, [
        el('td', {}, [link]),
        el('td', { className: 'number', text: String(q.count) }),
        el('td', { className: 'number', text: String(q.hidden) }),
        el('td', { text: q.newest }),
      ]));
    }
    $('questions-empty').hidden = data.questions.length > 0;
    pager('questions-pager', data.page, data.pages, (p) => { state.questionsPage = p; render(); });
  }

  async function loadComments() {
    const data = await api('GET', '/admin/api/comments', { qid: state.qid, page: String(state.commentsPage) });
    $('comments-qid').textContent = data.qid;
    const list = $('comments-list');
    list.replaceChildren(...data.comments.map((c) => commentItem(c, false)));
    if (data.comments.length === 0) list.appendChild(el('li', { className: 'empty', text: '这道题还没有评论。' }));
    pager('comments-pager', data.page, data.pages, (p) => { state.commentsPage = p; render(); });
  }

  async function loadRecent() {
    const data = await api('GET', '/admin/api/recent');
    const list = $('recent-list');
    list.replaceChildren(...data.comments.map((c) => commentItem(c, true)));
    if (data.comments.length === 0) list.appendChild(el('li', { className: 'empty', text: '还没有评论。' }));
  }

  async function loadAudit() {
    const data = await api('GET', '/admin/api/audit', { page: String(state.auditPage) });
    const body = $('audit-table').tBodies[0];
    body.replaceChildren();
    for (const a of data.entries) {
      body.appendChild(el('tr', { dataset: { id: String(a.commentId), action: a.action } }, [
        el('td', { text: a.date }),
        el('td', { text: a.action === 'hide' ? '隐藏' : '恢复显示' }),
        el('td', { className: 'number', text: String(a.commentId) }),
        el('td', { text: a.qid }),
        el('td', { text: a.address }),
      ]));
    }
    $('audit-empty').hidden = data.entries.length > 0;
    pager('audit-pager', data.page, data.pages, (p) => { state.auditPage = p; render(); });
  }

  const loaders = { questions: loadQuestions, comments: loadComments, recent: loadRecent, audit: loadAudit };

  async function render() {
    for (const view of document.querySelectorAll('.view')) view.hidden = view.id !== state.view + '-view';
    for (const tab of document.querySelectorAll('.tab')) {
      const current = tab.dataset.view === state.view || (state.view === 'comments' && tab.dataset.view === 'questions');
      tab.classList.toggle('current', current);
    }
    try {
      await loaders[state.view]();
      setStatus('');
    } catch (e) {
      if (!(e instanceof SignedOut)) setStatus(e.message);
    }
  }

  function stopRefresh() {
    if (refreshTimer !== null) clearInterval(refreshTimer);
    refreshTimer = null;
  }

  function show(view) {
    state.view = view;
    stopRefresh();
    // The room's newest comments follow by themselves while this list is open.
    if (view === 'recent') {
      refreshTimer = setInterval(() => {
        if (!document.hidden && state.view === 'recent' && token()) render();
      }, REFRESH_MS);
    }
    return render();
  }

  function openQuestion(qid, page) {
    state.qid = qid;
    state.commentsPage = page;
    return show('comments');
  }

  async function signIn(event) {
    event.preventDefault();
    const value = $('token').value.trim();
    if (!value) {
      $('signin-message').textContent = '请输入管理口令';
      return;
    }
    sessionStorage.setItem(KEY, value);
    $('token').value = '';
    $('signin-message').textContent = '';
    showSignedIn(true);
    await show('questions');
  }

  document.addEventListener('DOMContentLoaded', () => {
    $('signin-form').addEventListener('submit', signIn);
    $('search-form').addEventListener('submit', (event) => {
      event.preventDefault();
      state.search = $('search').value.trim();
      state.questionsPage = 1;
      show('questions');
    });
    $('search-clear').addEventListener('click', () => {
      $('search').value = '';
      state.search = '';
      state.questionsPage = 1;
      show('questions');
    });
    $('back-to-questions').addEventListener('click', () => show('questions'));
    for (const tab of document.querySelectorAll('.tab')) tab.addEventListener('click', () => show(tab.dataset.view));
    $('signout').addEventListener('click', () => signOut(''));
    if (token()) {
      showSignedIn(true);
      show('questions');
    } else {
      showSignedIn(false);
      $('token').focus();
    }
  });
})();
