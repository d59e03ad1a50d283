// The comment list's "select all" box ticks every row box for the bulk delete.
(function () {
  'use strict';
  document.addEventListener('DOMContentLoaded', function () {
    var all = document.querySelector('[data-select-all]');
    if (!all) return;
    var boxes = function () { return document.querySelectorAll('[data-select-one]'); };
    all.addEventListener('change', function () {
      boxes().forEach(function (box) { box.checked = all.checked; });
    });
    boxes().forEach(function (box) {
      box.addEventListener('change', function () {
        var list = Array.prototype.slice.call(boxes());
        all.checked = list.length > 0 && list.every(function (b) { return b.checked; });
      });
    });
  });
})();
