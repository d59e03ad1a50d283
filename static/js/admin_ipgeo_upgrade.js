// The IP-database screen: shows the installed files and the hub's packages, starts one update
// at a time and follows its progress until it ends.
(function () {
  'use strict';
  var root = document.querySelector('[data-ipgeo]');
  if (!root) return;
  var t = root.dataset;
  var flash = root.querySelector('[data-ipgeo-flash]');
  var job = root.querySelector('[data-ipgeo-job]');
  var polling = null;

  function show(text, failed) {
    flash.textContent = text;
    flash.classList.toggle('is-error', !!failed);
    flash.hidden = !text;
  }
  function request(method, url, body) {
    var opts = { method: method, credentials: 'same-origin', headers: { 'X-Requested-With': 'XMLHttpRequest' } };
    if (body) {
      opts.headers['Content-Type'] = 'application/x-www-form-urlencoded';
      opts.body = new URLSearchParams(body).toString();
    }
    return fetch(url, opts).then(function (r) { return r.json(); });
  }
  function bytes(n) {
    if (!n || n < 0) return '0 B';
    var units = ['B', 'KB', 'MB', 'GB'];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i ? n.toFixed(1) : n) + ' ' + units[i];
  }
  function when(unix) { return unix > 0 ? new Date(unix * 1000).toLocaleString() : '—'; }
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
    var state = (d && d.state) || 'idle';
    var badge = job.querySelector('[data-ipgeo-state]');
    badge.textContent = t['t' + state.charAt(0).toUpperCase() + state.slice(1)] || state;
    badge.className = 'admin-badge' + (state === 'done' ? ' is-ok' : state === 'error' ? ' is-bad' : state === 'running' ? ' is-warn' : '');
    job.querySelector('[data-ipgeo-job-file]').textContent = d.filename ? (d.kind || '') + ' · ' + d.filename : '';
    var bar = job.querySelector('[data-ipgeo-progress]');
    bar.hidden = state === 'idle';
    bar.value = d.percent || 0;
    var detail = state === 'error' ? (d.error || '') :
      state === 'idle' ? '' : bytes(d.received) + ' / ' + bytes(d.total) + (d.speed_bps ? ' · ' + bytes(d.speed_bps) + '/s' : '');
    job.querySelector('[data-ipgeo-job-detail]').textContent = detail;
    job.querySelector('[data-ipgeo-dismiss]').hidden = !(state === 'done' || state === 'error');
    root.querySelectorAll('[data-ipgeo-start]').forEach(function (b) { b.dataset.busy = state === 'running' ? '1' : ''; });
    if (state === 'running' && !polling) polling = setInterval(pollJob, 1000);
    if (state !== 'running' && polling) {
      clearInterval(polling);
      polling = null;
      loadStatus();
      check();
    }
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
