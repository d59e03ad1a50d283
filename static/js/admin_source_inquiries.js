// Source inquiries in the back office: the whole inquiry and its follow-up status.
(function () {
  'use strict';
  var root = document.querySelector('[data-inquiries]');
  var hd = window.vtHelpdesk;
  if (!root || !hd) return;
  var dialog = root.querySelector('[data-inquiry-dialog]');
  var form = root.querySelector('[data-inquiry-form]');
  var error = form.querySelector('[data-form-error]');
  var flash = root.querySelector('[data-inquiry-flash]');
  var currentID = null;

  function failure(reply) { return (reply && reply.message) || root.dataset.tFailed; }

  root.querySelectorAll('[data-inquiry-open]').forEach(function (button) {
    button.addEventListener('click', function () {
      currentID = button.dataset.inquiryOpen;
      hd.getJSON('/admin/source-inquiries/detail?id=' + encodeURIComponent(currentID)).then(function (reply) {
        if (!reply.success) { flash.textContent = failure(reply); flash.hidden = false; return; }
        var inquiry = reply.data.inquiry;
        dialog.querySelectorAll('[data-field]').forEach(function (el) {
          el.textContent = el.dataset.field === 'id' ? '#' + inquiry.id : inquiry[el.dataset.field];
        });
        form.status.value = String(inquiry.status);
        var option = form.status.selectedOptions[0];
        var label = option && option.value === String(inquiry.status) ? option.textContent : inquiry.status_text;
        hd.setBadge(dialog.querySelector('[data-inquiry-status]'), label, inquiry.status_class);
        hd.showError(error, '');
        dialog.showModal();
      }).catch(function () { flash.textContent = root.dataset.tFailed; flash.hidden = false; });
    });
  });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    hd.postForm('/admin/source-inquiries/status', { inquiry_id: currentID, status: form.status.value })
      .then(function (reply) {
        if (!reply.success) { hd.showError(error, failure(reply)); return; }
        location.reload();
      }).catch(function () { hd.showError(error, root.dataset.tFailed); });
  });
})();
