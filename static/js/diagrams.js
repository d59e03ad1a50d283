// Draws the diagrams of rendered Markdown (a pre.mermaid inside a div.vt-md-diagram) with the
// site's own copy of the diagram library. A diagram keeps its source text on view until it is
// drawn, and for good when it cannot be. The article editor's preview calls window.vtDiagrams.draw
// on the document it shows.
(function () {
  'use strict';
  var libraryURL = document.currentScript && document.currentScript.dataset.library;
  var loading = null;
  var drawn = 0;
  // How far below (or above) the screen a diagram starts to be drawn.
  var NEAR_MARGIN = '200px 0px';
  // How long a loaded page that the reader leaves alone waits before drawing.
  var IDLE_AFTER_LOAD_MS = 3000;

  // The library's module build: its core, then only the parts a diagram's kind needs.
  function loadLibrary() {
    if (loading) return loading;
    var library = window.mermaid ? Promise.resolve(window.mermaid)
      : libraryURL ? import(libraryURL).then(function (module) { return module.default; })
        : Promise.reject(new Error('no diagram library'));
    loading = library.then(function (mermaid) {
      if (!mermaid) throw new Error('diagram library missing');
      var dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
      mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: dark ? 'dark' : 'default' });
      return mermaid;
    });
    return loading;
  }

  function markFailed(pre) {
    pre.parentNode.setAttribute('data-diagram', 'failed');
  }

  function drawOne(mermaid, pre) {
    var source = pre.textContent;
    var id = 'vt-diagram-' + (++drawn);
    return Promise.resolve(mermaid.parse(source, { suppressErrors: true })).then(function (valid) {
      if (!valid) throw new Error('not a diagram');
      return mermaid.render(id, source);
    }).then(function (result) {
      var box = pre.parentNode;
      var figure = pre.ownerDocument.createElement('div');
      figure.className = 'vt-md-diagram-drawing';
      figure.innerHTML = result.svg;
      box.replaceChild(figure, pre);
      box.setAttribute('data-diagram', 'drawn');
    }).catch(function () {
      // The library leaves its scratch element behind when drawing fails.
      var scratch = document.getElementById('d' + id);
      if (scratch) scratch.remove();
      markFailed(pre);
    });
  }

  // Diagrams are drawn one at a time, since the library measures text in the live page; each
  // block is taken once (data-diagram), however often it is asked for.
  var turn = Promise.resolve();
  function drawBlocks(blocks) {
    var mine = blocks.filter(function (pre) {
      var box = pre.parentNode;
      if (box.hasAttribute('data-diagram')) return false;
      box.setAttribute('data-diagram', 'drawing');
      return true;
    });
    if (!mine.length) return turn;
    turn = turn.then(loadLibrary).then(function (mermaid) {
      return mine.reduce(function (done, pre) {
        return done.then(function () { return drawOne(mermaid, pre); });
      }, Promise.resolve());
    }, function () {
      mine.forEach(markFailed);
    });
    return turn;
  }

  function blocksUnder(root) {
    return Array.prototype.slice.call(root.querySelectorAll('.vt-md-diagram > pre.mermaid'));
  }

  // The page's own diagrams: the library (a large script, however split) is fetched and run only
  // once the page is interactive and a diagram comes near the screen, so that it never holds up
  // a page, and not at all on a visit that never comes near one.
  function drawNearScreen() {
    var blocks = blocksUnder(document);
    if (!blocks.length) return;
    if (!('IntersectionObserver' in window)) return drawBlocks(blocks);
    var watcher = new IntersectionObserver(function (entries) {
      var near = entries.filter(function (entry) { return entry.isIntersecting; }).map(function (entry) {
        watcher.unobserve(entry.target);
        return entry.target;
      });
      if (near.length) drawBlocks(near);
    }, { rootMargin: NEAR_MARGIN });
    blocks.forEach(function (pre) { watcher.observe(pre); });
  }

  // The page counts as interactive once it has loaded and the reader has done something (scrolled,
  // pressed a key, touched or clicked), or has stayed idle a few seconds after loading: a diagram on
  // the first screen is drawn then, never while the page loads.
  function whenInteractive(then) {
    var events = ['scroll', 'wheel', 'keydown', 'pointerdown', 'touchstart'];
    var started = false;
    function start() {
      if (started) return;
      started = true;
      events.forEach(function (type) { window.removeEventListener(type, start, true); });
      then();
    }
    function loaded() {
      events.forEach(function (type) { window.addEventListener(type, start, { capture: true, passive: true }); });
      setTimeout(function () {
        if (window.requestIdleCallback) window.requestIdleCallback(start);
        else start();
      }, IDLE_AFTER_LOAD_MS);
    }
    if (document.readyState === 'complete') loaded();
    else window.addEventListener('load', loaded, { once: true });
  }

  // Draws every diagram under root (an element or a document), at once; resolves once all are
  // done, drawn or not.
  window.vtDiagrams = { draw: function (root) { return drawBlocks(blocksUnder(root)); } };
  whenInteractive(drawNearScreen);
})();
