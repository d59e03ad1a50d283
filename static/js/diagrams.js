// Draws the diagrams of rendered Markdown (a pre.mermaid inside a div.vt-md-diagram) with the
// site's own copy of the diagram library, which is loaded only once a page holds a diagram. A
// diagram that cannot be drawn keeps its source text on view. The article editor's preview calls
// window.vtDiagrams.draw on the document it shows.
(function () {
  'use strict';
  var libraryURL = document.currentScript && document.currentScript.dataset.library;
  var loading = null;
  var drawn = 0;

  function loadLibrary() {
    if (loading) return loading;
    loading = new Promise(function (resolve, reject) {
      if (window.mermaid) return resolve(window.mermaid);
      if (!libraryURL) return reject(new Error('no diagram library'));
      var script = document.createElement('script');
      script.src = libraryURL;
      script.async = true;
      script.onload = function () {
        if (window.mermaid) resolve(window.mermaid); else reject(new Error('diagram library missing'));
      };
      script.onerror = function () { reject(new Error('diagram library not loaded')); };
      document.head.appendChild(script);
    }).then(function (mermaid) {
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

  // Draws every diagram under root (an element or a document) one after another, since the
  // library measures text in the live page; resolves once all are done, drawn or not.
  function draw(root) {
    var blocks = Array.prototype.slice.call(root.querySelectorAll('.vt-md-diagram > pre.mermaid'));
    if (!blocks.length) return Promise.resolve();
    return loadLibrary().then(function (mermaid) {
      return blocks.reduce(function (done, pre) {
        return done.then(function () { return drawOne(mermaid, pre); });
      }, Promise.resolve());
    }, function () {
      blocks.forEach(markFailed);
    });
  }

  window.vtDiagrams = { draw: draw };
  draw(document);
})();
