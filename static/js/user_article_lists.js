// The member's article lists: a confirmation before deleting an article, and the removal of
// favourite articles one at a time or all ticked rows at once.
(function () {
  'use strict';

  document.querySelectorAll('form[data-confirm]').forEach(function (form) {
    form.addEventListener('submit', function (e) {
      if (!window.confirm(form.getAttribute('data-confirm'))) e.preventDefault();
    });
  });

  var root = document.getElementById('article-favorites');
  if (!root || !window.fetch) return;
  var status = root.querySelector('.form-status');
  var removeSelected = root.querySelector('[data-fav-remove-selected]');

  function remove(ids, button) {
    if (button) button.disabled = true;
    fetch('/api/user/article-favorites/remove', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: JSON.stringify({ article_ids: ids })
    }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (reply) {
        if (!res.ok || !reply || reply.success !== true) throw new Error((reply && reply.message) || '');
        window.location.reload();
      });
    }).catch(function (e) {
      status.textContent = e.message || root.getAttribute('data-msg-error');
      if (button) button.disabled = false;
    });
  }

  function ticked() {
    return Array.prototype.map.call(root.querySelectorAll('.fav-select:checked'), function (box) {
      return Number(box.value);
    });
  }

  root.querySelectorAll('[data-fav-remove]').forEach(function (button) {
    button.addEventListener('click', function () {
      remove([Number(button.getAttribute('data-fav-remove'))], button);
    });
  });
  root.querySelectorAll('.fav-select').forEach(function (box) {
    box.addEventListener('change', function () {
      if (removeSelected) removeSelected.disabled = ticked().length === 0;
    });
  });
  if (removeSelected) {
    removeSelected.addEventListener('click', function () {
      var ids = ticked();
      if (ids.length) remove(ids, removeSelected);
    });
  }
})();
