// The back-office home page: the notification summary (refreshed every minute), the last seven
// days as a chart, and the update prompt and hub notices, which are always shown as text.
(function () {
  'use strict';
  var root = document.querySelector('[data-dashboard]');
  if (!root) return;
  var t = root.dataset;

  function getJSON(url) {
    return fetch(url, { credentials: 'same-origin', headers: { 'X-Requested-With': 'XMLHttpRequest' } })
      .then(function (r) { return r.json(); });
  }

  function loadSummary() {
    getJSON('/api/admin/notify/summary').then(function (reply) {
      if (!reply || !reply.success || !reply.data) return;
      root.querySelectorAll('[data-summary-key]').forEach(function (el) {
        var v = reply.data[el.getAttribute('data-summary-key')];
        if (typeof v === 'number') el.textContent = String(v);
      });
    }).catch(function () {});
  }

  function loadWeek() {
    var chart = root.querySelector('[data-week-chart]');
    var table = root.querySelector('[data-week-table]');
    getJSON('/admin/stats/data?days=7').then(function (reply) {
      if (!reply || !reply.success || !reply.data) throw new Error('stats');
      var d = reply.data;
      var series = ['comments', 'likes', 'favorites', 'downloads', 'software'].map(function (key) {
        return { name: t['t' + key.charAt(0).toUpperCase() + key.slice(1)], values: d.series[key] || [] };
      });
      var first = d.labels[0] || '', last = d.labels[d.labels.length - 1] || '';
      var names = series.map(function (s) { return s.name; }).join(', ');
      window.VtCharts.line(chart, d.labels, series,
        { label: t.tChart.replace('%s', names).replace('%s', first).replace('%s', last) });
      window.VtCharts.table(table, d.labels, series, { day: t.tDay, total: t.tTotal });
    }).catch(function () { chart.textContent = t.tFailed; });
  }

  function loadUpdates() {
    var prompt = root.querySelector('[data-update-prompt]');
    window.vtAdminHubRequest('/admin/version-check').then(function (reply) {
      var d = reply && reply.data;
      if (!d || !(d.has_update || d.latest)) return;
      prompt.textContent = d.has_update ? t.tUpdate.replace('%s', String(d.latest || '')) : t.tLatest;
      prompt.hidden = false;
    }).catch(function () {});

    var list = root.querySelector('[data-notices]');
    // An empty box with a quiet note when the hub cannot be reached.
    function note(text) {
      list.textContent = '';
      var li = document.createElement('li');
      li.className = 'vt-notices-note';
      li.textContent = text;
      list.appendChild(li);
    }
    window.vtAdminHubRequest('/admin/notices-proxy').then(function (reply) {
      var items = reply && reply.data;
      if (items && !Array.isArray(items)) items = items.items || items.list || items.notices || [];
      if (!reply || !reply.success || !items || !items.length) {
        note(reply && reply.success && !reply.unavailable && !reply.pending ? t.tNoNotices : t.tUnavailable);
        return;
      }
      list.textContent = '';
      items.slice(0, 5).forEach(function (n) {
        var li = document.createElement('li');
        var title = document.createElement('strong');
        title.textContent = String(n.title || '');
        li.appendChild(title);
        var body = n.content || n.summary || n.body || '';
        if (body) li.appendChild(document.createTextNode('\n' + String(body)));
        list.appendChild(li);
      });
    }).catch(function () { note(t.tUnavailable); });
  }

  loadSummary();
  loadWeek();
  loadUpdates();
  window.setInterval(loadSummary, 60000);
})();
