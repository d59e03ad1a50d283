// Shared pieces of the support-desk pages: JSON calls, badges, the conversation list and dialogs.
// Every text from the server goes in through textContent, never as markup.
(function () {
  'use strict';

  function readReply(response) {
    return response.json().catch(function () { return { success: false }; });
  }

  function getJSON(url) {
    return fetch(url, { credentials: 'same-origin', headers: { 'Accept': 'application/json' } }).then(readReply);
  }

  function postForm(url, fields) {
    var body = new URLSearchParams();
    Object.keys(fields).forEach(function (key) { body.append(key, fields[key]); });
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Accept': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: body
    }).then(readReply);
  }

  function setBadge(el, text, cssClass) {
    el.textContent = text || '';
    el.className = 'hd-badge' + (cssClass ? ' ' + cssClass : '');
  }

  // entries: [{author, time, content, staff}]; the opening message comes first.
  function renderThread(list, entries) {
    list.textContent = '';
    entries.forEach(function (entry) {
      var item = document.createElement('li');
      item.className = 'hd-message' + (entry.staff ? ' is-staff' : '');
      var head = document.createElement('div');
      head.className = 'hd-message-head';
      var author = document.createElement('strong');
      author.textContent = entry.author;
      var time = document.createElement('span');
      time.className = 'muted';
      time.textContent = entry.time;
      head.appendChild(author);
      head.appendChild(time);
      var body = document.createElement('p');
      body.className = 'hd-message-body';
      body.textContent = entry.content;
      item.appendChild(head);
      item.appendChild(body);
      list.appendChild(item);
    });
    list.scrollTop = list.scrollHeight;
  }

  function showError(box, text) {
    box.textContent = text;
    box.hidden = !text;
  }

  document.querySelectorAll('dialog [data-dialog-close]').forEach(function (button) {
    button.addEventListener('click', function () { button.closest('dialog').close(); });
  });

  window.vtHelpdesk = {
    getJSON: getJSON,
    postForm: postForm,
    setBadge: setBadge,
    renderThread: renderThread,
    showError: showError
  };
})();
