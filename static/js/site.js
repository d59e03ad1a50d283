// Small behaviours of the public pages: drop-down menus, the phone header's search box, the
// language switch, the logout confirmation, the cookie banner, the signed-in member's unread counts
// and the warning before leaving a long form with unsaved changes. Every link keeps working without
// this script.
(function () {
  'use strict';

  var CONSENT_COOKIE = 'vt_cookie_consent';

  function menus() {
    return Array.prototype.slice.call(document.querySelectorAll('details.menu'));
  }

  function closeMenus(except) {
    menus().forEach(function (m) {
      if (m !== except) m.removeAttribute('open');
    });
  }

  function initMenus() {
    menus().forEach(function (m) {
      m.addEventListener('toggle', function () {
        if (m.open) closeMenus(m);
      });
    });
    document.addEventListener('click', function (e) {
      var inside = e.target.closest ? e.target.closest('details.menu') : null;
      closeMenus(inside);
    });
    document.addEventListener('keydown', function (e) {
      if (e.key !== 'Escape') return;
      var open = document.querySelector('details.menu[open]');
      if (!open) return;
      open.removeAttribute('open');
      var summary = open.querySelector('summary');
      if (summary) summary.focus();
    });
  }

  // The switch endpoint sets the cookie; a reload then shows the page in the new language.
  // Should the request fail, the link's own ?vt_locale= address does the same through a redirect.
  function initLanguageSwitch() {
    document.addEventListener('click', function (e) {
      var link = e.target.closest ? e.target.closest('[data-locale]') : null;
      if (!link || !window.fetch) return;
      e.preventDefault();
      var fallback = link.getAttribute('href');
      fetch('/api/locale/switch', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
        body: JSON.stringify({ locale: link.getAttribute('data-locale'), surface: 'public' })
      }).then(function (res) {
        return res.json().then(function (body) {
          if (!res.ok || !body || !body.success) throw new Error('switch refused');
        });
      }).then(function () {
        window.location.reload();
      }).catch(function () {
        if (fallback) window.location.href = fallback;
      });
    });
  }

  function initLogoutConfirm() {
    var dialog = document.getElementById('logout-dialog');
    if (!dialog || typeof dialog.showModal !== 'function') return;
    document.addEventListener('click', function (e) {
      var trigger = e.target.closest ? e.target.closest('[data-logout-confirm]') : null;
      if (!trigger) return;
      e.preventDefault();
      closeMenus(null);
      dialog.showModal();
    });
    dialog.addEventListener('click', function (e) {
      if (e.target === dialog || (e.target.closest && e.target.closest('[data-dialog-close]'))) dialog.close();
    });
  }

  function readCookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (parts[i].slice(0, eq) === name) return decodeURIComponent(parts[i].slice(eq + 1));
    }
    return null;
  }

  function initCookieBanner() {
    var banner = document.getElementById('cookie-banner');
    if (!banner) return;
    if (readCookie(CONSENT_COOKIE)) return;
    banner.hidden = false;
    banner.addEventListener('click', function (e) {
      var choice = e.target.closest ? e.target.closest('[data-consent]') : null;
      if (!choice) return;
      var secure = window.location.protocol === 'https:' ? '; Secure' : '';
      document.cookie = CONSENT_COOKIE + '=' + encodeURIComponent(choice.getAttribute('data-consent')) +
        '; Path=/; Max-Age=31536000; SameSite=Lax' + secure;
      banner.hidden = true;
    });
  }

  // The header shows unread messages and ticket replies only to a signed-in member (its badges
  // exist only then); pages that change a count announce "vt:inbox-changed".
  function initInboxBadges() {
    var badges = document.querySelectorAll('[data-inbox-count]');
    if (!badges.length || !window.fetch) return;
    function refresh() {
      fetch('/api/user/inbox/unread-summary', {
        credentials: 'same-origin',
        headers: { 'X-Requested-With': 'XMLHttpRequest' }
      }).then(function (res) {
        return res.ok ? res.json() : null;
      }).then(function (reply) {
        var data = reply && reply.success && reply.data ? reply.data : {};
        var counts = { pm: Number(data.pm_unread) || 0, ticket: Number(data.ticket_unread) || 0 };
        counts.all = counts.pm + counts.ticket;
        Array.prototype.forEach.call(badges, function (badge) {
          var n = counts[badge.getAttribute('data-inbox-count')] || 0;
          badge.textContent = n > 99 ? '99+' : String(n);
          badge.hidden = n < 1;
        });
      }).catch(function () {});
    }
    refresh();
    document.addEventListener('vt:inbox-changed', refresh);
  }

  // On phones the header's search box opens from its button (a link to the browse page's search
  // without this script).
  function initSearchToggle() {
    var toggle = document.querySelector('[data-search-toggle]');
    var header = toggle && toggle.closest('.site-header');
    var input = document.getElementById('nav-search-q');
    if (!header || !input) return;
    toggle.addEventListener('click', function (e) {
      e.preventDefault();
      var open = !header.classList.contains('search-open');
      header.classList.toggle('search-open', open);
      toggle.setAttribute('aria-expanded', String(open));
      if (open) input.focus();
    });
  }

  // A form marked data-warn-unsaved asks before the page is left once something was typed or
  // chosen in it, unless it is being sent (and no script of the page stopped the sending).
  function initUnsavedWarning() {
    var forms = document.querySelectorAll('form[data-warn-unsaved]');
    if (!forms.length) return;
    var changed = false;
    var sending = false;
    Array.prototype.forEach.call(forms, function (form) {
      form.addEventListener('input', function () { changed = true; });
      form.addEventListener('change', function () { changed = true; });
    });
    document.addEventListener('submit', function (e) {
      if (!e.defaultPrevented && e.target.hasAttribute && e.target.hasAttribute('data-warn-unsaved')) sending = true;
    });
    window.addEventListener('beforeunload', function (e) {
      if (!changed || sending) return;
      e.preventDefault();
      e.returnValue = '';
    });
  }

  function init() {
    initMenus();
    initSearchToggle();
    initUnsavedWarning();
    initLanguageSwitch();
    initLogoutConfirm();
    initCookieBanner();
    initInboxBadges();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
