// Follow buttons, the message form and the read mark of an open conversation. Answers come from
// the JSON endpoints under /api/user/; a refused request shows its message beside the control.
(function () {
  'use strict';

  function postJSON(url, body) {
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: JSON.stringify(body)
    }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (reply) {
        if (!res.ok || !reply || !reply.success) {
          var err = new Error((reply && reply.message) || '');
          err.status = res.status;
          throw err;
        }
        return reply.data || {};
      });
    });
  }

  function inboxChanged() {
    document.dispatchEvent(new CustomEvent('vt:inbox-changed'));
  }

  function setFollowState(button, following) {
    button.setAttribute('data-following', following ? '1' : '0');
    button.setAttribute('aria-pressed', following ? 'true' : 'false');
    button.textContent = button.getAttribute(following ? 'data-label-unfollow' : 'data-label-follow');
    button.classList.toggle('btn-primary', !following);
    button.classList.toggle('btn-ghost', following);
  }

  function initFollowButtons() {
    document.addEventListener('click', function (e) {
      var button = e.target.closest ? e.target.closest('[data-follow-toggle]') : null;
      if (!button || button.disabled) return;
      var follow = button.getAttribute('data-following') !== '1';
      button.disabled = true;
      postJSON('/api/user/follow', { user_id: Number(button.getAttribute('data-user-id')), follow: follow })
        .then(function (data) {
          setFollowState(button, !!data.following);
          button.title = data.message || '';
          // A page whose form depends on the follow shows it (or hides it) after a reload.
          if (button.closest('.compose-need-follow, .thread-head')) window.location.reload();
        })
        .catch(function (err) {
          button.title = err.message || button.getAttribute('data-msg-failed');
          window.alert(button.title);
        })
        .then(function () { button.disabled = false; });
    });
  }

  function initComposers() {
    Array.prototype.forEach.call(document.querySelectorAll('form[data-pm-form]'), function (form) {
      var status = form.querySelector('.form-status');
      var button = form.querySelector('button[type="submit"]');
      var textarea = form.querySelector('textarea');
      form.addEventListener('submit', function (e) {
        e.preventDefault();
        var request = { content: textarea.value };
        if (form.hasAttribute('data-thread-id')) request.thread_id = Number(form.getAttribute('data-thread-id'));
        else request.peer_user_id = Number(form.getAttribute('data-peer-id'));
        button.disabled = true;
        status.classList.remove('is-error');
        status.textContent = form.getAttribute('data-msg-sending');
        postJSON('/api/user/pm/send', request)
          .then(function (data) {
            status.textContent = data.message || '';
            var thread = '/user/message/' + data.thread_id;
            if (window.location.pathname === thread) window.location.reload();
            else window.location.assign(thread);
          })
          .catch(function (err) {
            status.classList.add('is-error');
            status.textContent = err.message || form.getAttribute('data-msg-failed');
            button.disabled = false;
          });
      });
    });
  }

  // Opening a conversation marks what it shows as read.
  function markOpenThreadRead() {
    var page = document.querySelector('[data-pm-thread]');
    if (!page) return;
    postJSON('/api/user/pm/read', { thread_id: Number(page.getAttribute('data-pm-thread')) })
      .then(inboxChanged)
      .catch(function () {});
  }

  function init() {
    initFollowButtons();
    initComposers();
    markOpenThreadRead();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
