// The public source inquiry: a JSON post with a captcha for guests and a trap field people never see.
(function () {
  'use strict';
  var dialog = document.querySelector('[data-inquiry-public]');
  var start = document.querySelector('[data-inquiry-start]');
  var hd = window.vtHelpdesk;
  if (!dialog || !start || !hd) return;
  var form = dialog.querySelector('[data-inquiry-public-form]');
  var error = form.querySelector('[data-form-error]');
  var ok = form.querySelector('[data-form-ok]');
  var captchaButton = form.querySelector('[data-inquiry-captcha]');
  var guest = dialog.dataset.guest === '1';

  function loadCaptcha() {
    if (!guest) return;
    form.captcha.value = '';
    hd.getJSON('/api/captcha/new').then(function (reply) {
      if (!reply.success) return;
      captchaButton.querySelector('img').src = reply.data.image;
      form.captcha_key.value = reply.data.key;
    });
  }

  start.addEventListener('click', function () {
    hd.showError(error, '');
    ok.hidden = true;
    if (!form.description.value && dialog.dataset.subject) {
      form.description.value = dialog.dataset.tPrefix + ' ' + dialog.dataset.subject + '\n';
    }
    loadCaptcha();
    dialog.showModal();
  });
  if (captchaButton) captchaButton.addEventListener('click', loadCaptcha);

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var body = {
      contact: form.contact.value,
      description: form.description.value,
      website: form.website.value,
      captcha_key: guest ? form.captcha_key.value : '',
      captcha: guest ? form.captcha.value : ''
    };
    fetch('/api/source/inquiry', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'Accept': 'application/json' },
      body: JSON.stringify(body)
    }).then(function (r) { return r.json(); }).then(function (reply) {
      if (!reply.success) {
        hd.showError(error, reply.message || dialog.dataset.tFailed);
        loadCaptcha();
        return;
      }
      hd.showError(error, '');
      ok.textContent = dialog.dataset.tSent;
      ok.hidden = false;
      form.description.value = '';
      loadCaptcha();  // the answered one is spent
    }).catch(function () { hd.showError(error, dialog.dataset.tFailed); });
  });
})();
