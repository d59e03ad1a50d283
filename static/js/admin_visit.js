// Sends what only the browser knows (screen, window, time zone, platform, ...) for the day's
// administrator sign-in alert. The server decides whether an alert is waiting; this script
// cannot start, stop or change one.
(function () {
  'use strict';
  var nav = window.navigator || {};
  var conn = nav.connection || {};
  var whole = function (n) { return typeof n === 'number' && isFinite(n) ? Math.round(n) : 0; };
  var detail = {
    screenWidth: whole(window.screen && window.screen.width),
    screenHeight: whole(window.screen && window.screen.height),
    colorDepth: whole(window.screen && window.screen.colorDepth),
    deviceMemory: whole(nav.deviceMemory),
    connectionType: String(conn.type || ''),
    connectionEffectiveType: String(conn.effectiveType || ''),
    windowWidth: whole(window.innerWidth),
    windowHeight: whole(window.innerHeight),
    pixelRatio: typeof window.devicePixelRatio === 'number' ? window.devicePixelRatio : 0,
    timezone: (window.Intl && Intl.DateTimeFormat().resolvedOptions().timeZone) || '',
    platform: String(nav.platform || ''),
    language: String(nav.language || ''),
    cookiesEnabled: !!nav.cookieEnabled,
    hardwareConcurrency: whole(nav.hardwareConcurrency)
  };
  fetch('/api/admin/visit-detail', {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
    body: JSON.stringify(detail)
  }).catch(function () {});
})();
