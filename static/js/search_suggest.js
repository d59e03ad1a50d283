// Suggestions under the header's search box: published items and articles matching what the
// visitor types, from /api/search/items. The form still submits to the full search.
(function () {
  'use strict';

  var MIN_CHARS = 1;
  var DELAY_MS = 200;
  var STYLE =
    '.search-suggest{position:absolute;z-index:1000;box-sizing:border-box;margin:0;padding:4px;' +
    'list-style:none;background:var(--c-surface,#fff);color:var(--c-text,#151a26);' +
    'border:1px solid var(--c-border,#dfe3ec);border-radius:10px;box-shadow:0 8px 24px rgba(0,0,0,.12);' +
    'max-height:70vh;overflow-y:auto}' +
    '.search-suggest[hidden]{display:none}' +
    '.search-suggest a{display:block;padding:8px 10px;border-radius:8px;color:inherit;text-decoration:none}' +
    '.search-suggest li[aria-selected="true"] a,.search-suggest a:hover{background:var(--c-primary-soft,#e7edfd)}' +
    '.search-suggest .ss-title{display:block;font-weight:600;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}' +
    '.search-suggest .ss-text,.search-suggest .ss-stats{display:block;font-size:.85em;color:var(--c-muted,#4a5368);' +
    'overflow:hidden;text-overflow:ellipsis;white-space:nowrap}' +
    '.search-suggest .ss-empty{padding:8px 10px;color:var(--c-muted,#4a5368);font-size:.9em}';

  var script = document.currentScript;

  function text(name) {
    return (script && script.getAttribute('data-' + name)) || '';
  }

  function addStyle() {
    var el = document.createElement('style');
    el.textContent = STYLE;
    document.head.appendChild(el);
  }

  // Only the site's own pages are followed, whatever the reply holds.
  function localURL(url) {
    return typeof url === 'string' && url.charAt(0) === '/' && url.charAt(1) !== '/' ? url : '';
  }

  function span(cls, value) {
    var el = document.createElement('span');
    el.className = cls;
    el.textContent = value;
    return el;
  }

  function init(input) {
    var form = input.form;
    if (!form || !window.fetch) return;
    addStyle();

    var list = document.createElement('ul');
    list.className = 'search-suggest';
    list.id = input.id + '-suggest';
    list.setAttribute('role', 'listbox');
    list.setAttribute('aria-label', text('label'));
    list.hidden = true;
    // The search box clips what overflows it, so the list hangs from the page under the box.
    document.body.appendChild(list);
    input.setAttribute('role', 'combobox');
    input.setAttribute('aria-autocomplete', 'list');
    input.setAttribute('aria-controls', list.id);
    input.setAttribute('aria-expanded', 'false');

    var timer = 0;
    var seq = 0;
    var active = -1;

    function options() {
      return Array.prototype.slice.call(list.querySelectorAll('li[role="option"]'));
    }

    function place() {
      var box = form.getBoundingClientRect();
      var width = Math.min(Math.max(box.width, 320), window.innerWidth - 16);
      var left = Math.max(8, Math.min(box.left, window.innerWidth - width - 8));
      list.style.width = width + 'px';
      list.style.left = left + window.scrollX + 'px';
      list.style.top = box.bottom + window.scrollY + 6 + 'px';
    }

    function close() {
      list.hidden = true;
      active = -1;
      input.setAttribute('aria-expanded', 'false');
      input.removeAttribute('aria-activedescendant');
    }

    function highlight(n) {
      var opts = options();
      if (!opts.length) return;
      active = (n + opts.length) % opts.length;
      opts.forEach(function (li, i) {
        li.setAttribute('aria-selected', i === active ? 'true' : 'false');
      });
      input.setAttribute('aria-activedescendant', opts[active].id);
      opts[active].scrollIntoView({ block: 'nearest' });
    }

    function show(items) {
      list.textContent = '';
      active = -1;
      (items || []).forEach(function (item, i) {
        var url = localURL(item.url);
        if (!url) return;
        var li = document.createElement('li');
        li.id = list.id + '-' + i;
        li.setAttribute('role', 'option');
        li.setAttribute('aria-selected', 'false');
        var a = document.createElement('a');
        a.href = url;
        a.tabIndex = -1;
        a.appendChild(span('ss-title', item.title || ''));
        var line = item.subtitle || item.intro_snippet || '';
        if (line) a.appendChild(span('ss-text', line));
        if (item.stats_line) a.appendChild(span('ss-stats', item.stats_line));
        li.appendChild(a);
        list.appendChild(li);
      });
      if (!list.firstChild) {
        var empty = document.createElement('li');
        empty.className = 'ss-empty';
        empty.textContent = text('empty');
        list.appendChild(empty);
      }
      place();
      list.hidden = false;
      input.setAttribute('aria-expanded', 'true');
    }

    function lookup() {
      var q = input.value.trim();
      var mine = ++seq;
      if (q.length < MIN_CHARS) return close();
      fetch('/api/search/items?q=' + encodeURIComponent(q), {
        credentials: 'same-origin',
        headers: { Accept: 'application/json' }
      }).then(function (res) {
        return res.json();
      }).then(function (body) {
        if (mine !== seq || document.activeElement !== input) return;
        if (!body || !body.ok) return close();
        show(body.items);
      }).catch(function () {
        if (mine === seq) close();
      });
    }

    input.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(lookup, DELAY_MS);
    });
    input.addEventListener('keydown', function (e) {
      if (list.hidden) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        highlight(active + (e.key === 'ArrowDown' ? 1 : -1));
      } else if (e.key === 'Enter' && active >= 0) {
        e.preventDefault();
        window.location.href = options()[active].querySelector('a').href;
      } else if (e.key === 'Escape') {
        close();
      }
    });
    input.addEventListener('blur', function () {
      // Let a click on a suggestion land before the list goes away.
      setTimeout(close, 150);
    });
    window.addEventListener('resize', function () {
      if (!list.hidden) place();
    });
    list.addEventListener('mousedown', function (e) {
      e.preventDefault();
    });
  }

  var input = document.getElementById('nav-search-q');
  if (input) init(input);
})();
