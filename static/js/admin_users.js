// The user list's detail dialog: loads one account, saves its edits and deletes it through
// the JSON operations, then reloads the list. Enable and disable still post without it.
(function () {
  'use strict';
  var dialog = document.querySelector('[data-user-dialog]');
  if (!dialog || typeof dialog.showModal !== 'function') return;
  var t = dialog.dataset;
  var form = dialog.querySelector('[data-user-form]');
  var msg = dialog.querySelector('[data-user-msg]');
  var fact = function (name) { return dialog.querySelector('[data-fact="' + name + '"]'); };

  function say(text, failed) {
    msg.textContent = text || '';
    msg.classList.toggle('is-error', !!failed);
  }
  var call = window.vtAdminRequest;
  function place(ip, geo, when) {
    return [when || '—', ip, geo].filter(function (s) { return s; }).join(' · ');
  }

  function fill(user, groups) {
    form.elements.user_id.value = user.id;
    form.elements.username.value = user.username;
    form.elements.email.value = user.email;
    form.elements.nickname.value = user.nickname;
    form.elements.status.value = String(user.status);
    var select = form.elements.group_id;
    select.textContent = '';
    var known = false;
    groups.forEach(function (g) {
      var o = new Option(g.name, String(g.id));
      select.appendChild(o);
      if (g.id === user.group_id) known = true;
    });
    if (!known) select.insertBefore(new Option(user.group_name || ('#' + user.group_id), String(user.group_id)), select.firstChild);
    select.value = String(user.group_id);
    fact('reg').textContent = place(user.reg_ip, user.reg_ip_geo, user.reg_time_str);
    fact('last').textContent = place(user.last_ip, user.last_ip_geo, user.last_time_str);
    fact('refs').textContent = user.refs_count < 0 ? t.tRefsFailed : String(user.refs_count);
    Array.prototype.forEach.call(form.elements, function (el) {
      if (el.name && el.name !== 'user_id') el.disabled = !user.can_edit;
    });
    dialog.querySelector('[data-user-save]').disabled = !user.can_edit;
    dialog.querySelector('[data-user-delete]').disabled = !user.can_delete;
    dialog.querySelector('[data-user-locked]').hidden = !user.is_admin_role;
  }

  function open(id) {
    dialog.querySelector('[data-user-dialog-title]').textContent = t.tTitle.replace('%s', id);
    say(t.tLoading);
    dialog.showModal();
    call('GET', '/admin/users/detail?id=' + encodeURIComponent(id)).then(function (reply) {
      if (!reply.success) throw new Error(reply.message || t.tFailed);
      say('');
      fill(reply.data.user, reply.data.groups || []);
    }).catch(function (e) { say(e.message || t.tFailed, true); });
  }

  function done(reply) {
    if (!reply.success) throw new Error(reply.message || t.tFailed);
    say(reply.data && reply.data.message);
    window.setTimeout(function () { window.location.reload(); }, 600);
  }

  document.addEventListener('click', function (e) {
    var b = e.target.closest('[data-user-detail]');
    if (b) open(b.getAttribute('data-user-detail'));
  });
  dialog.querySelector('[data-user-close]').addEventListener('click', function () { dialog.close(); });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var f = form.elements;
    call('POST', '/admin/users/update', {
      user_id: f.user_id.value, username: f.username.value, email: f.email.value,
      nickname: f.nickname.value, group_id: f.group_id.value, status: f.status.value
    }).then(done).catch(function (err) { say(err.message || t.tFailed, true); });
  });
  dialog.querySelector('[data-user-delete]').addEventListener('click', function () {
    if (!window.confirm(t.tConfirmDelete)) return;
    call('POST', '/admin/users/delete', { user_id: form.elements.user_id.value })
      .then(done).catch(function (err) { say(err.message || t.tFailed, true); });
  });
})();
