// The IP-database screen: shows the installed files and the hub's packages, starts one update
// at a time and follows its progress until it ends.
(function () {
  'use strict';
  var root = document.querySelector('[data-ipgeo]');
  if (!root) return;
  var t = root.dataset;
  var flash = root.querySelector('[data-ipgeo-flash]');
  var job = root.querySelector('[data-ipgeo-job]');
  var J = window.vtDownloadJob;
  var request = window.vtAdminRequest, bytes = J.bytes, when = J.when;
  var follow = J.follower(pollJob, function () { loadStatus(); check(); });

  function show(text, failed) { J.flash(flash, text, failed); }
  function field(kind, name, text) {
    var el = root.querySelector('[data-ipgeo-kind="' + kind + '"] [data-field="' + name + '"]');
    if (el) el.textContent = text;
  }

  function renderFiles(data) {
    ['v4', 'v6'].forEach(function (kind) {
      var f = data[kind] || {};
      field(kind, 'path', f.path || '—');
      field(kind, 'exists', f.exists ? t.tInstalled : t.tAbsent);
      field(kind, 'size', f.exists ? bytes(f.size_bytes) : '—');
      field(kind, 'modified', when(f.modified_at));
      field(kind, 'published', when(f.meta_published_at));
    });
  }

  function renderJob(d) {
    var state = J.showState(t, job.querySelector('[data-ipgeo-state]'), job.querySelector('[data-ipgeo-progress]'), d);
    job.querySelector('[data-ipgeo-job-file]').textContent = d.filename ? (d.kind || '') + ' · ' + d.filename : '';
    var detail = state === 'error' ? (d.error || '') : state === 'idle' ? '' : J.transferText(d);
    job.querySelector('[data-ipgeo-job-detail]').textContent = detail;
    job.querySelector('[data-ipgeo-dismiss]').hidden = !(state === 'done' || state === 'error');
    root.querySelectorAll('[data-ipgeo-start]').forEach(function (b) { b.dataset.busy = state === 'running' ? '1' : ''; });
    follow(state);
  }

  function renderCheck(data) {
    ['v4', 'v6'].forEach(function (kind) {
      var c = data[kind] || {};
      var button = root.querySelector('[data-ipgeo-start="' + kind + '"]');
      var text = c.error ? c.error : !c.available ? t.tNone :
        (c.hub.title || c.hub.filename) + ' · ' + (c.hub.release_date || when(c.hub.published_at)) + ' · ' +
        ({ missing: t.tMissing, outdated: t.tOutdated, latest: t.tLatest }[c.status] || '');
      field(kind, 'hub', text);
      button.disabled = !c.updatable || button.dataset.busy === '1';
    });
  }

  function loadStatus() {
    return request('GET', '/admin/ipgeo-status').then(function (reply) {
      if (!reply.success) { show(reply.message || t.tFailed, true); return; }
      renderFiles(reply.data);
      renderJob(reply.data.download || {});
    }).catch(function () { show(t.tFailed, true); });
  }
  function check() {
    return request('GET', '/admin/ipgeo-check').then(function (reply) {
      if (reply.success) renderCheck(reply.data);
    }).catch(function () { show(t.tFailed, true); });
  }
  function pollJob() {
    request('GET', '/admin/ipgeo-download-status').then(function (reply) {
      if (reply.success) renderJob(reply.data.download || {});
    }).catch(function () {});
  }

  root.addEventListener('click', function (event) {
    var start = event.target.closest('[data-ipgeo-start]');
    if (start) {
      start.disabled = true;
      request('POST', '/admin/ipgeo-download', { kind: start.dataset.ipgeoStart }).then(function (reply) {
        show(reply.message || '', !reply.success);
        if (reply.success) renderJob(reply.data.download || {});
        else start.disabled = false;
      }).catch(function () { show(t.tFailed, true); start.disabled = false; });
      return;
    }
    if (event.target.closest('[data-ipgeo-dismiss]')) {
      request('POST', '/admin/ipgeo-download-dismiss').then(function (reply) {
        if (reply.success) renderJob(reply.data.download || {});
      });
      return;
    }
    if (event.target.closest('[data-ipgeo-check]')) check();
  });

  loadStatus().then(check);
})();
