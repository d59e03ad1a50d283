// Back-office page helpers: the JSON request of the screens' scripts, the navigation's groups and the narrow-screen menu,
// delete confirmations, the dictionary editor and the bulk selection of the audit queue. Every form still posts without this script.
(function () {
  'use strict';

  // A JSON operation of the back office, its body (if any) posted as a form; gives the reply.
  window.vtAdminRequest = function (method, url, body) {
    var opts = { method: method, credentials: 'same-origin', headers: { 'X-Requested-With': 'XMLHttpRequest' } };
    if (body) {
      opts.headers['Content-Type'] = 'application/x-www-form-urlencoded';
      opts.body = new URLSearchParams(body).toString();
    }
    return fetch(url, opts).then(function (r) { return r.json(); });
  };

  // Routes that ask the official hub do it in the background and answer "pending" until it has
  // answered: ask again (at `again`, without forcing a new request) a few times, a moment apart.
  window.vtAdminHubRequest = function (url, again) {
    var tries = 10;
    function ask(target) {
      return window.vtAdminRequest('GET', target).then(function (reply) {
        if (!reply || !reply.pending || --tries < 0) return reply;
        return new Promise(function (resolve) { window.setTimeout(resolve, 1500); })
          .then(function () { return ask(again || url); });
      });
    }
    return ask(url);
  };

  function onReady(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  }

  onReady(function () {
    var toggle = document.querySelector('[data-admin-nav-toggle]');
    var nav = document.getElementById('admin-nav');
    if (toggle && nav) {
      toggle.addEventListener('click', function () {
        var open = nav.classList.toggle('is-open');
        toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
      });
    }

    // The navigation's groups open one at a time and close on a click elsewhere or Escape.
    var groups = Array.prototype.slice.call(document.querySelectorAll('.admin-nav-group'));
    var closeGroups = function (except) {
      groups.forEach(function (g) { if (g !== except) g.removeAttribute('open'); });
    };
    groups.forEach(function (g) {
      g.addEventListener('toggle', function () { if (g.open) closeGroups(g); });
    });
    document.addEventListener('click', function (e) {
      closeGroups(e.target.closest ? e.target.closest('.admin-nav-group') : null);
    });
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') closeGroups(null);
    });

    document.querySelectorAll('form[data-confirm]').forEach(function (form) {
      form.addEventListener('submit', function (e) {
        if (!window.confirm(form.getAttribute('data-confirm'))) e.preventDefault();
      });
    });

    var dictForm = document.querySelector('[data-dict-form]');
    if (dictForm) {
      var title = document.querySelector('[data-dict-form-title]');
      var set = function (name, value) {
        var el = dictForm.elements[name];
        if (el) el.value = value == null ? '' : value;
      };
      document.querySelectorAll('[data-dict-edit]').forEach(function (btn) {
        btn.addEventListener('click', function () {
          var d = btn.dataset;
          set('id', d.id);
          set('slug', d.slug);
          set('parent_id', d.parent || '0');
          set('name_zh', d.nameZh);
          set('name_en', d.nameEn);
          set('sort_order', d.sort);
          set('status', d.status === '1' ? '1' : '0');
          if (title) title.textContent = title.getAttribute('data-title-edit') + ' #' + d.id;
          dictForm.scrollIntoView({ behavior: 'smooth', block: 'start' });
          if (dictForm.elements.slug) dictForm.elements.slug.focus();
        });
      });
      var reset = dictForm.querySelector('[data-dict-reset]');
      if (reset) {
        reset.addEventListener('click', function () {
          window.setTimeout(function () {
            set('id', '0');
            if (title) title.textContent = title.getAttribute('data-title-create');
          }, 0);
        });
      }
    }

    var bulk = document.querySelector('[data-bulk-form]');
    if (bulk) {
      var boxes = function () { return bulk.querySelectorAll('input[name="ids"]'); };
      var count = bulk.querySelector('[data-bulk-count]');
      var all = bulk.querySelector('[data-check-all]');
      var refresh = function () {
        var n = 0;
        boxes().forEach(function (b) { if (b.checked) n++; });
        if (count) count.textContent = (count.getAttribute('data-template') || '%d').replace('%d', n);
        bulk.querySelectorAll('[data-needs-pick]').forEach(function (b) { b.disabled = n === 0; });
      };
      if (all) {
        all.addEventListener('change', function () {
          boxes().forEach(function (b) { b.checked = all.checked; });
          refresh();
        });
      }
      bulk.addEventListener('change', refresh);
      refresh();
    }
  });
})();
