// What the package download screens (software upgrade, IP database) share: byte and time texts,
// the flash line and the job card's state badge and progress bar.
window.vtDownloadJob = (function () {
  'use strict';
  function bytes(n) {
    if (!n || n < 0) return '0 B';
    var units = ['B', 'KB', 'MB', 'GB'];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i ? n.toFixed(1) : n) + ' ' + units[i];
  }
  function when(unix) { return unix > 0 ? new Date(unix * 1000).toLocaleString() : '—'; }
  // No text hides the line.
  function flash(line, text, failed) {
    line.textContent = text || '';
    line.classList.toggle('is-error', !!failed);
    line.hidden = !text;
  }
  // The badge reads the screen's data-t-<state> text; gives the state ("idle" when none).
  function showState(t, badge, bar, s) {
    var state = (s && s.state) || 'idle';
    badge.textContent = t['t' + state.charAt(0).toUpperCase() + state.slice(1)] || state;
    badge.className = 'admin-badge' + (state === 'done' ? ' is-ok' : state === 'error' ? ' is-bad' :
      (state === 'running' || state === 'paused') ? ' is-warn' : '');
    bar.hidden = state === 'idle';
    bar.value = (s && s.percent) || 0;
    return state;
  }
  function transferText(s) {
    return bytes(s.received) + ' / ' + bytes(s.total) + (s.speed_bps ? ' · ' + bytes(s.speed_bps) + '/s' : '');
  }
  // Gives a function to call with each state seen: it polls every second while the job runs and
  // calls ended once when it has stopped.
  function follower(poll, ended) {
    var timer = null;
    return function (state) {
      if (state === 'running' && !timer) timer = setInterval(poll, 1000);
      if (state !== 'running' && timer) {
        clearInterval(timer);
        timer = null;
        ended();
      }
    };
  }
  return { bytes: bytes, when: when, flash: flash, showState: showState,
    transferText: transferText, follower: follower };
})();
