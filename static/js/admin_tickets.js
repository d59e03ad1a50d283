// The staff desk: counters, a ticket's conversation, the staff reply and the status switch.
(function () {
  'use strict';
  var root = document.querySelector('[data-desk]');
  var hd = window.vtHelpdesk;
  if (!root || !hd) return;
  var t = root.dataset;
  var dialog = root.querySelector('[data-desk-dialog]');
  var form = root.querySelector('[data-desk-reply]');
  var error = form.querySelector('[data-form-error]');
  var flash = root.querySelector('[data-desk-flash]');
  var currentID = null;
  var changed = false;

  function failure(reply) { return (reply && reply.message) || t.tFailed; }

  function refreshCounters() {
    hd.getJSON('/api/admin/ticket/unread-count').then(function (reply) {
      if (!reply.success) return;
      root.querySelectorAll('[data-desk-counter]').forEach(function (el) {
        el.textContent = reply.data[el.dataset.deskCounter];
      });
    }).catch(function () { /* the counters simply stay as they were */ });
  }

  function show(data) {
    var ticket = data.ticket;
    dialog.querySelector('[data-detail-title]').textContent = ticket.title;
    dialog.querySelector('[data-detail-no]').textContent = ticket.ticket_no;
    dialog.querySelector('[data-detail-owner]').textContent = (ticket.user_name || '-') + ' #' + ticket.user_id;
    dialog.querySelector('[data-detail-category]').textContent = ticket.category_text;
    dialog.querySelector('[data-detail-created]').textContent = ticket.created_at_str;
    hd.setBadge(dialog.querySelector('[data-detail-status]'), ticket.status_text, ticket.status_class);
    hd.setBadge(dialog.querySelector('[data-detail-priority]'), ticket.priority_text, ticket.priority_class);
    var entries = [{ author: ticket.user_name || t.tOwner, time: ticket.created_at_str, content: ticket.content }];
    (data.replies || []).forEach(function (r) {
      entries.push({ author: r.user_name, time: r.created_at_str, content: r.content, staff: r.is_admin === 1 });
    });
    hd.renderThread(dialog.querySelector('[data-detail-thread]'), entries);
    form.status.value = String(ticket.status);
  }

  function open(id) {
    currentID = id;
    hd.showError(error, '');
    return hd.getJSON('/admin/tickets/detail?id=' + encodeURIComponent(id)).then(function (reply) {
      if (!reply.success) { flash.textContent = failure(reply); flash.hidden = false; return; }
      show(reply.data);
      if (!dialog.open) dialog.showModal();
      refreshCounters();
    });
  }

  root.querySelectorAll('[data-desk-open]').forEach(function (button) {
    button.addEventListener('click', function () { open(button.dataset.deskOpen); });
  });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    hd.postForm('/admin/tickets/reply', { ticket_id: currentID, content: form.content.value }).then(function (reply) {
      if (!reply.success) { hd.showError(error, failure(reply)); return; }
      form.content.value = '';
      changed = true;
      open(currentID);
    }).catch(function () { hd.showError(error, t.tFailed); });
  });

  root.querySelector('[data-desk-status]').addEventListener('click', function () {
    hd.postForm('/admin/tickets/status', { ticket_id: currentID, status: form.status.value }).then(function (reply) {
      if (!reply.success) { hd.showError(error, failure(reply)); return; }
      changed = true;
      open(currentID);
    }).catch(function () { hd.showError(error, t.tFailed); });
  });

  dialog.addEventListener('close', function () { if (changed) location.reload(); });

  refreshCounters();
  setInterval(refreshCounters, 60000);
})();
