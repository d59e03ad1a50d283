// The page-embed editor: loads both texts from the JSON endpoint and saves them back.
(function () {
  'use strict';
  var form = document.querySelector('[data-embed-form]');
  if (!form) return;
  var meta = form.querySelector('[data-embed-meta]');
  var footer = form.querySelector('[data-embed-footer]');
  var status = document.querySelector('[data-embed-status]');
  var endpoint = '/api/admin/site-embed';

  function show(text, failed) {
    status.textContent = text;
    status.classList.toggle('is-error', !!failed);
    status.hidden = false;
  }

  fetch(endpoint, { credentials: 'same-origin' })
    .then(function (r) { return r.json(); })
    .then(function (reply) {
      if (!reply.success) { show(reply.message || form.dataset.failed, true); return; }
      meta.value = reply.data.custom_meta_html || '';
      footer.value = reply.data.custom_footer_html || '';
    })
    .catch(function () { show(form.dataset.failed, true); });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    fetch(endpoint, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ custom_meta_html: meta.value, custom_footer_html: footer.value })
    })
      .then(function (r) { return r.json(); })
      .then(function (reply) {
        show(reply.success ? form.dataset.saved : (reply.message || form.dataset.failed), !reply.success);
      })
      .catch(function () { show(form.dataset.failed, true); });
  });
})();
