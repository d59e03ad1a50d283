// The settings screen: saving without leaving the page, logo uploads that fill the logo field,
// and the favicon's upload and clear actions. The form still posts without this script.
(function () {
  'use strict';

  function onReady(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  }

  function setStatus(el, text, isError) {
    if (!el) return;
    el.textContent = text || '';
    el.classList.toggle('is-error', !!isError);
  }

  // Every action answers JSON with "success" and "message"; anything else counts as a failure.
  function postJSON(url, body, headers) {
    return fetch(url, { method: 'POST', body: body, credentials: 'same-origin', headers: headers || {} })
      .then(function (res) {
        return res.json().catch(function () { return { success: false, message: res.status + ' ' + res.statusText }; });
      })
      .catch(function (err) { return { success: false, message: String(err && err.message || err) }; });
  }

  function uploadFile(url, field, file, extra) {
    var data = new FormData();
    data.append(field, file);
    Object.keys(extra || {}).forEach(function (k) { data.append(k, extra[k]); });
    return postJSON(url, data, { 'X-Requested-With': 'XMLHttpRequest' });
  }

  function setupSave(form) {
    var status = form.querySelector('[data-config-status]');
    var errorBox = document.querySelector('[data-config-error]');
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      var button = form.querySelector('button[type="submit"]');
      if (button) button.disabled = true;
      setStatus(status, form.getAttribute('data-saving') || '', false);
      if (errorBox) errorBox.hidden = true;
      postJSON(form.action, new URLSearchParams(new FormData(form)), {
        'X-Requested-With': 'XMLHttpRequest',
        'Content-Type': 'application/x-www-form-urlencoded'
      }).then(function (reply) {
        if (button) button.disabled = false;
        if (reply.success) {
          window.location.assign('/admin/config?flash=' + encodeURIComponent(reply.message || ''));
          return;
        }
        setStatus(status, '', false);
        if (errorBox) {
          errorBox.textContent = reply.message || '';
          errorBox.hidden = false;
          errorBox.scrollIntoView({ behavior: 'smooth', block: 'center' });
        }
      });
    });
  }

  function setupLogo(block) {
    var file = block.querySelector('[data-logo-file]');
    var value = block.querySelector('[data-logo-value]');
    var preview = block.querySelector('[data-logo-preview]');
    var status = block.querySelector('[data-logo-status]');
    var imageType = block.querySelector('input[type="radio"][value="image"]');
    if (!file) return;
    file.addEventListener('change', function () {
      if (!file.files || !file.files[0]) return;
      setStatus(status, document.body.getAttribute('data-uploading') || '…', false);
      uploadFile('/api/admin/logo-upload', 'logo', file.files[0], { surface: block.getAttribute('data-surface') })
        .then(function (reply) {
          file.value = '';
          if (!reply.success || !reply.data) {
            setStatus(status, reply.message, true);
            return;
          }
          if (value) value.value = reply.data.url;
          if (imageType) imageType.checked = true;
          if (preview) {
            preview.src = reply.data.url;
            preview.hidden = false;
          }
          setStatus(status, reply.message, false);
        });
    });
  }

  function setupFavicon(block) {
    var file = block.querySelector('[data-favicon-file]');
    var clear = block.querySelector('[data-favicon-clear]');
    var preview = block.querySelector('[data-favicon-preview]');
    var badge = block.querySelector('[data-favicon-state]');
    var status = block.querySelector('[data-favicon-status]');
    var show = function (reply) {
      if (!reply.success || !reply.data) {
        setStatus(status, reply.message, true);
        return;
      }
      if (preview) preview.src = reply.data.href;
      if (badge) {
        badge.textContent = badge.getAttribute(reply.data.custom ? 'data-custom' : 'data-default');
        badge.classList.toggle('is-ok', !!reply.data.custom);
      }
      setStatus(status, reply.message, false);
    };
    if (file) {
      file.addEventListener('change', function () {
        if (!file.files || !file.files[0]) return;
        uploadFile('/api/admin/favicon', 'favicon', file.files[0]).then(function (reply) {
          file.value = '';
          show(reply);
        });
      });
    }
    if (clear) {
      clear.addEventListener('click', function () {
        if (!window.confirm(clear.getAttribute('data-confirm-text'))) return;
        postJSON('/api/admin/favicon/clear', null, { 'X-Requested-With': 'XMLHttpRequest' }).then(show);
      });
    }
  }

  onReady(function () {
    var form = document.querySelector('[data-config-form]');
    if (form) setupSave(form);
    document.querySelectorAll('[data-logo-block]').forEach(setupLogo);
    var favicon = document.querySelector('[data-favicon-block]');
    if (favicon) setupFavicon(favicon);
  });
})();
