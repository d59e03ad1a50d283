// User centre actions: confirmation of deletions, removing ticked favourites, deleting a comment
// and unlinking the identity provider. Every action reloads the page when it succeeded, so the
// list and its pager show the server's view.
(function () {
  'use strict';

  // Resolves with the reply; rejects with the server's message, or `failed` when it gave none.
  function post(url, body, failed) {
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: JSON.stringify(body || {})
    }).then(function (res) {
      if (res.status === 401) {
        window.location.href = '/login?redirect=' + encodeURIComponent(window.location.pathname);
        return new Promise(function () {});
      }
      return res.json().catch(function () { return {}; }).then(function (reply) {
        if (!res.ok || !reply || reply.success !== true) throw new Error((reply && reply.message) || failed);
        return reply;
      });
    });
  }

  function showError(near, text) {
    var box = near.closest('section') && near.closest('section').querySelector('[data-uc-error]');
    box = box || document.querySelector('[data-uc-error]');
    if (!box) return;
    box.textContent = text;
    box.hidden = false;
  }

  document.querySelectorAll('form[data-confirm]').forEach(function (form) {
    form.addEventListener('submit', function (e) {
      if (!window.confirm(form.getAttribute('data-confirm'))) e.preventDefault();
    });
  });

  var favForm = document.querySelector('[data-fav-form]');
  if (favForm) {
    var boxes = function () { return Array.prototype.slice.call(favForm.querySelectorAll('input[name="item_id"]')); };
    var all = favForm.querySelector('[data-check-all]');
    all.addEventListener('change', function () {
      boxes().forEach(function (box) { box.checked = all.checked; });
    });
    favForm.addEventListener('submit', function (e) {
      e.preventDefault();
      var ids = boxes().filter(function (box) { return box.checked; }).map(function (box) { return Number(box.value); });
      if (!ids.length) return showError(favForm, favForm.getAttribute('data-msg-none'));
      var button = favForm.querySelector('[data-fav-remove]');
      button.disabled = true;
      post('/api/user/favorites/remove', { item_ids: ids }, favForm.getAttribute('data-msg-failed')).then(function () {
        window.location.reload();
      }).catch(function (err) {
        button.disabled = false;
        showError(favForm, err.message);
      });
    });
  }

  var comments = document.getElementById('user-comments');
  if (comments) {
    comments.addEventListener('click', function (e) {
      var button = e.target.closest('[data-comment-delete]');
      if (!button || !window.confirm(comments.getAttribute('data-msg-confirm'))) return;
      button.disabled = true;
      var id = Number(button.getAttribute('data-comment-delete'));
      post('/api/user/comments/delete', { comment_id: id }, comments.getAttribute('data-msg-failed')).then(function () {
        window.location.reload();
      }).catch(function (err) {
        button.disabled = false;
        showError(comments, err.message);
      });
    });
  }

  var unlink = document.querySelector('[data-oauth-unlink]');
  if (unlink) {
    unlink.addEventListener('click', function () {
      if (!window.confirm(unlink.getAttribute('data-msg-confirm'))) return;
      unlink.disabled = true;
      post('/api/user/oauth/unlink', {}, unlink.getAttribute('data-msg-failed')).then(function () {
        window.location.reload();
      }).catch(function (err) {
        unlink.disabled = false;
        showError(unlink, err.message);
      });
    });
  }
})();
