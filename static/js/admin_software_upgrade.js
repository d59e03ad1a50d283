// The software-upgrade screen: the version check with its prompt and notices, the package
// download job, the package files of the project root and the pending schema migrations.
// Every text from the hub is shown as text, never as markup.
(function () {
  'use strict';
  var root = document.querySelector('[data-ota]');
  if (!root) return;
  var t = root.dataset;
  var $ = function (sel) { return root.querySelector(sel); };
  var latestVersion = '';
  var J = window.vtDownloadJob;
  var request = window.vtAdminRequest, bytes = J.bytes, when = J.when;
  var follow = J.follower(pollJob, loadFiles);

  function show(text, failed) { J.flash($('[data-ota-flash]'), text, failed); }
  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }

  // Version check and prompt.
  function renderVersion(d) {
    $('[data-field="current"]').textContent = d.current || '—';
    $('[data-field="latest"]').textContent = d.latest || '—';
    latestVersion = d.latest || '';
    var prompt = $('[data-ota-prompt]');
    var showPrompt = !!d.has_update && !d.suppress_prompt;
    prompt.hidden = !(d.has_update || d.latest);
    prompt.textContent = d.has_update ? t.tUpdate.replace('%s', d.latest || '') : t.tLatest;
    $('[data-ota-dismiss-version]').hidden = !showPrompt;
    $('[data-ota-snooze]').hidden = !showPrompt;
  }
  function checkVersion(fresh) {
    var url = '/admin/version-check';
    return window.vtAdminHubRequest(fresh ? url + '?fresh=1' : url, url).then(function (reply) {
      if (reply && reply.data) renderVersion(reply.data);
    }).catch(function () { show(t.tFailed, true); });
  }
  function loadNotices() {
    var list = $('[data-ota-notices]');
    window.vtAdminHubRequest('/admin/notices-proxy').then(function (reply) {
      var items = reply && reply.data;
      if (items && !Array.isArray(items)) items = items.items || items.list || items.notices || [];
      list.textContent = '';
      if (!reply || !reply.success || !items || !items.length) {
        // The relay's own message is for logs; the page says it in the reader's language.
        var reached = reply && reply.success && !reply.unavailable && !reply.pending;
        list.appendChild(el('li', reached ? t.tNoNotices : t.tNoticesUnavailable));
        return;
      }
      items.slice(0, 20).forEach(function (n) {
        var li = el('li');
        li.appendChild(el('strong', String(n.title || '')));
        var body = n.content || n.summary || n.body || '';
        if (body) li.appendChild(document.createTextNode('\n' + String(body)));
        list.appendChild(li);
      });
    }).catch(function () { list.textContent = ''; list.appendChild(el('li', t.tNoticesUnavailable)); });
  }

  // The download job.
  function renderJob(s) {
    var state = J.showState(t, $('[data-ota-state]'), $('[data-ota-progress]'), s);
    $('[data-ota-file]').textContent = s.filename || '';
    var detail = state === 'idle' ? '' : J.transferText(s) + (s.error ? ' · ' + s.error : '');
    $('[data-ota-detail]').textContent = detail;
    var notice = $('[data-ota-notice]');
    notice.textContent = s.no_range_notice || '';
    notice.hidden = !s.no_range_notice;
    $('[data-ota-start]').disabled = state === 'running';
    $('[data-ota-cancel]').hidden = state !== 'running';
    $('[data-ota-clear]').hidden = !(state === 'done' || state === 'error' || state === 'paused');
    follow(state);
  }
  function pollJob() {
    request('GET', '/admin/ota-download-status').then(function (reply) {
      if (reply.success) renderJob(reply.data.status);
    }).catch(function () {});
  }
  function start(overwrite) {
    request('POST', '/admin/ota-download', overwrite ? { overwrite: '1' } : {}).then(function (reply) {
      if (reply.success) { show(reply.message); renderJob(reply.data.status); return; }
      if (reply.data && reply.data.need_overwrite) {
        if (window.confirm(t.tOverwrite.replace('%s', reply.data.filename || ''))) start(true);
        return;
      }
      show(reply.message || t.tFailed, true);
    }).catch(function () { show(t.tFailed, true); });
  }

  // Package files.
  function loadFiles() {
    var body = $('[data-ota-files]');
    var l = body.dataset;
    request('GET', '/admin/ota-list').then(function (reply) {
      body.textContent = '';
      if (!reply.success) { show(reply.message || t.tFailed, true); return; }
      if (!reply.data.files.length) {
        var tr = el('tr');
        var td = el('td', t.tNoFiles);
        td.colSpan = 5;
        tr.appendChild(td);
        body.appendChild(tr);
        return;
      }
      reply.data.files.forEach(function (f) {
        var tr = el('tr');
        var cells = [[l.lFile, f.filename + ' (' + (f.is_partial ? t.tPartial : t.tPackage) + ')'], [l.lVersion, f.version],
          [l.lSize, bytes(f.size_bytes)], [l.lModified, when(f.modified_at)]];
        cells.forEach(function (c) {
          var td = el('td', c[1]);
          td.dataset.label = c[0];
          tr.appendChild(td);
        });
        var actions = el('td', undefined, 'ota-files-actions');
        var sha = el('button', l.bSha, 'btn btn-ghost btn-sm');
        sha.type = 'button';
        sha.dataset.otaSha = f.filename;
        var del = el('button', l.bDelete, 'btn btn-ghost btn-sm');
        del.type = 'button';
        del.dataset.otaDelete = f.filename;
        actions.appendChild(sha);
        actions.appendChild(del);
        tr.appendChild(actions);
        body.appendChild(tr);
      });
    }).catch(function () { show(t.tFailed, true); });
  }

  // Schema migrations.
  function renderSchema(schema) {
    var pending = (schema && schema.pending) || [];
    $('[data-ota-schema]').textContent = schema ? (schema.schema_current + ' / ' + schema.schema_target + ' · ' +
      (pending.length ? t.tPending.replace('%d', pending.length) : t.tSchemaLatest)) : '—';
    var list = $('[data-ota-schema-pending]');
    list.textContent = '';
    pending.forEach(function (m) { list.appendChild(el('li', m.filename || (m.version + ' ' + m.name))); });
    $('[data-ota-migrate]').disabled = !pending.length;
  }
  function loadSchema() {
    request('GET', '/admin/schema-status').then(function (reply) {
      if (reply.success) renderSchema(reply.data.schema);
      else show(reply.message || t.tFailed, true);
    }).catch(function () { show(t.tFailed, true); });
  }

  root.addEventListener('click', function (event) {
    var target = event.target;
    if (target.closest('[data-ota-check]')) { checkVersion(true); loadNotices(); return; }
    if (target.closest('[data-ota-dismiss-version]')) {
      request('GET', '/admin/version-dismiss?type=version&v=' + encodeURIComponent(latestVersion)).then(function () { checkVersion(false); });
      return;
    }
    if (target.closest('[data-ota-snooze]')) {
      request('GET', '/admin/version-dismiss?type=snooze').then(function () { checkVersion(false); });
      return;
    }
    if (target.closest('[data-ota-start]')) { start(false); return; }
    if (target.closest('[data-ota-cancel]')) {
      request('POST', '/admin/ota-download-cancel').then(function (r) { if (r.success) renderJob(r.data.status); });
      return;
    }
    if (target.closest('[data-ota-clear]')) {
      request('POST', '/admin/ota-download-dismiss').then(function (r) { if (r.success) renderJob(r.data.status); });
      return;
    }
    var sha = target.closest('[data-ota-sha]');
    if (sha) {
      request('POST', '/admin/ota-verify', { filename: sha.dataset.otaSha }).then(function (r) {
        var out = $('[data-ota-digest]');
        out.textContent = sha.dataset.otaSha + ' · SHA-256 ' + ((r.data && r.data.sha256) || '');
        out.hidden = false;
        if (!r.success) show(r.message || t.tFailed, true);
      }).catch(function () { show(t.tFailed, true); });
      return;
    }
    var del = target.closest('[data-ota-delete]');
    if (del) {
      if (!window.confirm(t.tDelete.replace('%s', del.dataset.otaDelete))) return;
      request('POST', '/admin/ota-delete', { filename: del.dataset.otaDelete }).then(function (r) {
        show(r.message || '', !r.success);
        loadFiles();
      }).catch(function () { show(t.tFailed, true); });
      return;
    }
    if (target.closest('[data-ota-migrate]')) {
      request('POST', '/admin/schema-migrate').then(function (r) {
        show(r.message || '', !r.success);
        if (r.data && r.data.schema) renderSchema(r.data.schema); else loadSchema();
      }).catch(function () { show(t.tFailed, true); });
    }
  });

  checkVersion(false);
  loadNotices();
  pollJob();
  loadFiles();
  loadSchema();
})();
