// The statistics screen: loads the daily series for 7 or 30 days and draws them as charts,
// with the same numbers in a table below.
(function () {
  'use strict';
  var root = document.querySelector('[data-stats]');
  if (!root) return;
  var t = root.dataset;
  var KEYS = ['comments', 'likes', 'dislikes', 'favorites', 'software', 'downloads'];
  var name = function (key) { return t['t' + key.charAt(0).toUpperCase() + key.slice(1)]; };
  var error = root.querySelector('[data-stats-error]');

  function load(days) {
    root.querySelectorAll('[data-days]').forEach(function (b) {
      b.setAttribute('aria-pressed', b.getAttribute('data-days') === String(days) ? 'true' : 'false');
    });
    fetch('/admin/stats/data?days=' + days, { credentials: 'same-origin', headers: { 'X-Requested-With': 'XMLHttpRequest' } })
      .then(function (r) { return r.json(); })
      .then(function (reply) {
        if (!reply || !reply.success || !reply.data) throw new Error('stats');
        error.hidden = true;
        var d = reply.data;
        var first = d.labels[0] || '', last = d.labels[d.labels.length - 1] || '';
        root.querySelectorAll('[data-chart]').forEach(function (box) {
          var series = box.getAttribute('data-chart').split(',').map(function (key) {
            return { name: name(key), values: d.series[key] || [] };
          });
          var names = series.map(function (s) { return s.name; }).join(', ');
          window.VtCharts.line(box, d.labels, series,
            { label: t.tChart.replace('%s', names).replace('%s', first).replace('%s', last) });
        });
        window.VtCharts.table(root.querySelector('[data-stats-table]'), d.labels,
          KEYS.map(function (key) { return { name: name(key), values: d.series[key] || [] }; }),
          { day: t.tDay, total: t.tTotal });
      })
      .catch(function () {
        error.textContent = t.tFailed;
        error.hidden = false;
      });
  }

  root.addEventListener('click', function (e) {
    var b = e.target.closest('[data-days]');
    if (b) load(Number(b.getAttribute('data-days')));
  });
  load(7);
})();
