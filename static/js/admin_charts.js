// A small SVG line chart for the back office: several daily series over shared labels, drawn
// without any outside library. Every chart is an image with a text label, and a table of the
// same numbers can be drawn beside it for readers who cannot see the picture.
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var PALETTE = ['#2563eb', '#16a34a', '#dc2626', '#9333ea', '#ea580c', '#0891b2'];

  function svg(tag, attrs, parent) {
    var el = document.createElementNS(NS, tag);
    Object.keys(attrs || {}).forEach(function (k) { el.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(el);
    return el;
  }

  // A step for the value axis that gives about four gridlines of whole numbers.
  function niceStep(max) {
    if (max <= 4) return 1;
    var raw = max / 4;
    var pow = Math.pow(10, Math.floor(Math.log10(raw)));
    var f = raw / pow;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * pow;
  }

  // series: [{name, values}]; options: {label}. Replaces the container's content.
  function line(container, labels, series, options) {
    options = options || {};
    var W = 640, H = 260, L = 40, R = 24, T = 14, B = 46;
    var max = 0;
    series.forEach(function (s) { s.values.forEach(function (v) { if (v > max) max = v; }); });
    var step = niceStep(max);
    var top = Math.max(step, Math.ceil(max / step) * step);
    var n = labels.length;
    var x = function (i) { return L + (n <= 1 ? (W - L - R) / 2 : i * (W - L - R) / (n - 1)); };
    var y = function (v) { return T + (H - T - B) * (1 - v / top); };

    container.textContent = '';
    var root = svg('svg', { viewBox: '0 0 ' + W + ' ' + H, role: 'img', class: 'vt-chart-svg',
      'aria-label': options.label || '' });
    svg('title', {}, root).textContent = options.label || '';

    var grid = svg('g', { class: 'vt-chart-grid' }, root);
    for (var v = 0; v <= top; v += step) {
      svg('line', { x1: L, x2: W - R, y1: y(v), y2: y(v) }, grid);
      svg('text', { x: L - 6, y: y(v) + 4, 'text-anchor': 'end' }, grid).textContent = String(v);
    }
    var every = Math.max(1, Math.ceil(n / 10));
    labels.forEach(function (label, i) {
      if (i % every !== 0 && i !== n - 1) return;
      svg('text', { x: x(i), y: H - B + 18, 'text-anchor': 'middle' }, grid).textContent = label;
    });

    series.forEach(function (s, k) {
      var color = s.color || PALETTE[k % PALETTE.length];
      var g = svg('g', { class: 'vt-chart-series' }, root);
      var points = s.values.map(function (v, i) { return x(i) + ',' + y(v); }).join(' ');
      svg('polyline', { points: points, fill: 'none', stroke: color, 'stroke-width': 2,
        'stroke-linejoin': 'round' }, g);
      s.values.forEach(function (v, i) {
        var dot = svg('circle', { cx: x(i), cy: y(v), r: n > 14 ? 2 : 3, fill: color }, g);
        svg('title', {}, dot).textContent = s.name + ' ' + labels[i] + ': ' + v;
      });
    });
    container.appendChild(root);

    var legend = document.createElement('ul');
    legend.className = 'vt-chart-legend';
    series.forEach(function (s, k) {
      var li = document.createElement('li');
      var swatch = document.createElement('span');
      swatch.className = 'vt-chart-swatch';
      swatch.style.background = s.color || PALETTE[k % PALETTE.length];
      li.appendChild(swatch);
      li.appendChild(document.createTextNode(s.name));
      legend.appendChild(li);
    });
    container.appendChild(legend);
  }

  // The same numbers as a table: one row a day, one column a series, a total row at the end.
  function table(container, labels, series, texts) {
    var t = document.createElement('table');
    t.className = 'admin-table';
    if (texts.caption) t.createCaption().textContent = texts.caption;
    var head = t.createTHead().insertRow();
    [texts.day].concat(series.map(function (s) { return s.name; })).forEach(function (h) {
      var th = document.createElement('th');
      th.scope = 'col';
      th.textContent = h;
      head.appendChild(th);
    });
    var body = t.createTBody();
    var addRow = function (first, cells) {
      var row = body.insertRow();
      var th = document.createElement('th');
      th.scope = 'row';
      th.textContent = first;
      row.appendChild(th);
      cells.forEach(function (c, k) {
        var td = row.insertCell();
        td.setAttribute('data-label', series[k].name);
        td.textContent = String(c);
      });
    };
    labels.forEach(function (label, i) { addRow(label, series.map(function (s) { return s.values[i]; })); });
    addRow(texts.total, series.map(function (s) { return s.values.reduce(function (a, b) { return a + b; }, 0); }));
    container.textContent = '';
    container.appendChild(t);
  }

  window.VtCharts = { line: line, table: table };
})();
