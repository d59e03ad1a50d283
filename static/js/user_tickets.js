// The member's ticket page: opening a ticket, reading the conversation, replying and closing.
(function () {
  'use strict';
  var root = document.querySelector('[data-tickets]');
  var hd = window.vtHelpdesk;
  if (!root || !hd) return;
  var t = root.dataset;
  var createDialog = document.querySelector('[data-ticket-create-dialog]');
  var createForm = document.querySelector('[data-ticket-create]');
  var detailDialog = document.querySelector('[data-ticket-detail-dialog]');
  var replyForm = document.querySelector('[data-ticket-reply]');
  var flash = document.querySelector('[data-ticket-flash]');
  var current = null;

  function failure(reply) { return (reply && reply.message) || t.tFailed; }

  function reloadWith(message) {
    try { sessionStorage.setItem('vt_ticket_flash', message); } catch (e) { /* storage may be off */ }
    location.reload();
  }

  try {
    var kept = sessionStorage.getItem('vt_ticket_flash');
    if (kept) {
      sessionStorage.removeItem('vt_ticket_flash');
      flash.textContent = kept;
      flash.hidden = false;
    }
  } catch (e) { /* storage may be off */ }

  document.querySelector('[data-ticket-new]').addEventListener('click', function () {
    hd.showError(createForm.querySelector('[data-form-error]'), '');
    createDialog.showModal();
  });

  createForm.addEventListener('submit', function (event) {
    event.preventDefault();
    var error = createForm.querySelector('[data-form-error]');
    var fields = {
      category: createForm.category.value,
      priority: createForm.priority.value,
      title: createForm.title.value,
      content: createForm.content.value
    };
    hd.postForm('/api/user/ticket/create', fields).then(function (reply) {
      if (!reply.success) { hd.showError(error, failure(reply)); return; }
      reloadWith(reply.data.message + ' ' + reply.data.ticket_no);
    }).catch(function () { hd.showError(error, t.tFailed); });
  });

  function showDetail(ticket) {
    current = ticket;
    detailDialog.querySelector('[data-detail-title]').textContent = ticket.title;
    detailDialog.querySelector('[data-detail-no]').textContent = ticket.ticket_no;
    detailDialog.querySelector('[data-detail-category]').textContent = ticket.category_text;
    detailDialog.querySelector('[data-detail-created]').textContent = ticket.created_at_str;
    hd.setBadge(detailDialog.querySelector('[data-detail-status]'), ticket.status_text, ticket.status_class);
    hd.setBadge(detailDialog.querySelector('[data-detail-priority]'), ticket.priority_text, ticket.priority_class);
    var entries = [{ author: t.tYou, time: ticket.created_at_str, content: ticket.content, staff: false }];
    (ticket.replies || []).forEach(function (r) {
      entries.push({ author: r.username, time: r.created_at_str, content: r.content, staff: r.is_admin === 1 });
    });
    hd.renderThread(detailDialog.querySelector('[data-detail-thread]'), entries);
    var closed = ticket.status === 4;
    replyForm.querySelectorAll('[data-open-only]').forEach(function (el) { el.hidden = closed; });
    detailDialog.querySelector('[data-detail-closed]').hidden = !closed;
    replyForm.ticket_id.value = ticket.id;
    hd.showError(replyForm.querySelector('[data-form-error]'), '');
  }

  function openTicket(id) {
    return hd.getJSON('/api/user/ticket/detail?id=' + encodeURIComponent(id)).then(function (reply) {
      if (!reply.success) { flash.textContent = failure(reply); flash.hidden = false; return; }
      showDetail(reply.data);
      var row = document.querySelector('[data-ticket-row="' + reply.data.id + '"] [data-ticket-new-reply]');
      if (row) row.remove();
      if (!detailDialog.open) detailDialog.showModal();
    });
  }

  document.querySelectorAll('[data-ticket-open]').forEach(function (button) {
    button.addEventListener('click', function () { openTicket(button.dataset.ticketOpen); });
  });

  replyForm.addEventListener('submit', function (event) {
    event.preventDefault();
    var error = replyForm.querySelector('[data-form-error]');
    hd.postForm('/api/user/ticket/reply', { ticket_id: replyForm.ticket_id.value, content: replyForm.content.value })
      .then(function (reply) {
        if (!reply.success) { hd.showError(error, failure(reply)); return; }
        replyForm.content.value = '';
        openTicket(current.id);
      }).catch(function () { hd.showError(error, t.tFailed); });
  });

  detailDialog.querySelector('[data-ticket-close]').addEventListener('click', function () {
    if (!current || !window.confirm(t.tConfirmClose)) return;
    var error = replyForm.querySelector('[data-form-error]');
    hd.postForm('/api/user/ticket/close', { id: current.id }).then(function (reply) {
      if (!reply.success) { hd.showError(error, failure(reply)); return; }
      reloadWith(reply.data.message);
    }).catch(function () { hd.showError(error, t.tFailed); });
  });

  detailDialog.addEventListener('close', function () {
    if (current) location.reload();
  });
})();
