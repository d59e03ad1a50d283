// The article editor: Markdown/HTML preview, the cover upload to the object store, and images and
// attachments relayed in chunks to the file host (init, chunks, merge) with progress.
(function () {
  'use strict';
  var form = document.getElementById('ae-form');
  if (!form) return;
  var ds = form.dataset;
  var MB = 1048576;
  var CHUNK_MAX = 8 * MB;
  var busy = 0;
  var errBox = document.getElementById('ae-js-err');
  var body = document.getElementById('ae-f-body');
  var panelIds = document.getElementById('ae-panel-ids');
  var attachIds = document.getElementById('ae-attach-ids');
  var fileList = document.getElementById('ae-files');
  var progressBox = document.getElementById('ae-progress');

  function format(text, value) { return String(text).replace(/%[sdv]/, String(value)); }
  function showError(text) {
    errBox.textContent = text;
    errBox.hidden = !text;
    if (text) errBox.scrollIntoView({ block: 'nearest' });
  }
  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text != null) node.textContent = text;
    return node;
  }
  function idList(input) {
    return input.value.split(',').map(function (s) { return s.trim(); }).filter(function (s) { return /^\d+$/.test(s); });
  }
  function setIdList(input, ids) { input.value = ids.join(','); }

  function reply(res) {
    return res.json().catch(function () { return {}; }).then(function (r) {
      if (!res.ok || !r.success) throw new Error(r.message || ('HTTP ' + res.status));
      return r.data || {};
    });
  }
  function postJSON(url, payload) {
    return fetch(url, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'Accept': 'application/json' },
      body: JSON.stringify(payload),
    }).then(reply);
  }
  // One chunk as a form, with upload progress.
  function postChunk(fields, blob, onProgress) {
    return new Promise(function (resolve, reject) {
      var data = new FormData();
      Object.keys(fields).forEach(function (k) { data.append(k, fields[k]); });
      data.append('chunk', blob, 'chunk');
      var xhr = new XMLHttpRequest();
      xhr.open('POST', '/api/article/drelmo/chunk');
      xhr.setRequestHeader('Accept', 'application/json');
      xhr.upload.onprogress = function (e) { if (e.lengthComputable) onProgress(e.loaded); };
      xhr.onload = function () {
        var r = {};
        try { r = JSON.parse(xhr.responseText); } catch (e) { /* not JSON */ }
        if (xhr.status >= 200 && xhr.status < 300 && r.success) resolve();
        else reject(new Error(r.message || ('HTTP ' + xhr.status)));
      };
      xhr.onerror = function () { reject(new Error('network')); };
      xhr.send(data);
    });
  }

  // ---- file panel -------------------------------------------------------------------------
  var files = {};
  function isOffered(id) { return idList(attachIds).indexOf(String(id)) >= 0; }
  // The hidden lists change only by what the author does here: ids restored after a refused save
  // stay even when the panel shows fewer rows.
  function listWith(input, id, present) {
    var ids = idList(input).filter(function (x) { return x !== id; });
    if (present) ids.push(id);
    setIdList(input, ids);
  }
  function insertText(text) {
    var start = body.selectionStart || body.value.length, end = body.selectionEnd || start;
    if (start > 0 && body.value.charAt(start - 1) !== '\n') text = '\n' + text;
    body.value = body.value.slice(0, start) + text + body.value.slice(end);
    body.focus();
    body.selectionStart = body.selectionEnd = start + text.length;
  }
  function snippet(f) {
    var html = document.getElementById('ae-f-format').value === '1';
    var url = f.embed_url || f.external_link || '';
    var name = f.filename || 'file';
    if (f.is_image) return html ? '<p><img src="' + url + '" alt="' + name.replace(/"/g, '&quot;') + '"></p>\n' : '![' + name + '](' + url + ')\n';
    var link = f.external_link || url;
    return html ? '<p><a href="' + link + '">' + name.replace(/</g, '&lt;') + '</a></p>\n' : '[' + name + '](' + link + ')\n';
  }
  function addFile(f, kind, uploaded) {
    var id = String(f.id || f.file_id);
    if (!id || files[id]) return;
    files[id] = f;
    if (uploaded) listWith(panelIds, id, true);
    var li = el('li', 'ae-file');
    li.dataset.fileId = id;
    if (f.is_image && f.thumb_url) {
      var img = el('img');
      img.src = f.thumb_url;
      img.alt = '';
      img.loading = 'lazy';
      li.appendChild(img);
    } else {
      li.appendChild(el('span', 'ae-file-icon', (f.filename || '').split('.').pop().slice(0, 4).toUpperCase() || 'FILE'));
    }
    var meta = el('div', 'ae-file-meta');
    meta.appendChild(el('span', 'ae-file-name', f.filename || id));
    meta.appendChild(el('span', 'muted', f.size_human || ''));
    li.appendChild(meta);
    var actions = el('div', 'ae-file-actions');
    var insert = el('button', 'btn btn-ghost btn-sm', ds.msgInsert);
    insert.type = 'button';
    insert.addEventListener('click', function () { insertText(snippet(f)); });
    actions.appendChild(insert);
    if (!f.is_image || kind === 'article_attachment') {
      var offer = el('label', 'check ae-offer');
      var box = el('input');
      box.type = 'checkbox';
      box.checked = isOffered(id);
      box.addEventListener('change', function () { listWith(attachIds, id, box.checked); });
      offer.appendChild(box);
      offer.appendChild(document.createTextNode(' ' + ds.msgOffer));
      actions.appendChild(offer);
    }
    var remove = el('button', 'btn btn-ghost btn-sm', ds.msgRemove);
    remove.type = 'button';
    remove.addEventListener('click', function () {
      delete files[id];
      li.remove();
      listWith(panelIds, id, false);
      listWith(attachIds, id, false);
    });
    actions.appendChild(remove);
    li.appendChild(actions);
    fileList.appendChild(li);
  }

  function uploadToHost(file, kind) {
    var maxBytes = Number(ds.drelmoMaxMb || 32) * MB;
    if (file.size > maxBytes) return showError(format(ds.msgTooBig, ds.drelmoMaxMb));
    var row = el('div', 'ae-upload');
    var label = el('span', '', format(ds.msgUploading, file.name));
    var bar = el('progress');
    bar.max = file.size || 1;
    bar.value = 0;
    row.appendChild(label);
    row.appendChild(bar);
    progressBox.appendChild(row);
    busy++;
    postJSON('/api/article/drelmo/init', {
      filename: file.name, size_bytes: file.size, kind: kind, content_type: file.type || '', hash: '',
    }).then(function (started) {
      if (!started.task_id) return started;
      var size = Math.max(1, Math.min(Number(started.chunk_size) || CHUNK_MAX, CHUNK_MAX, maxBytes));
      var sent = 0, index = 0;
      function next() {
        if (sent >= file.size && index > 0) {
          return postJSON('/api/article/drelmo/merge', { task_id: started.task_id, kind: kind, upload_token: started.upload_token });
        }
        var blob = file.slice(sent, sent + size);
        var base = sent;
        return postChunk({ task_id: started.task_id, chunk_index: String(index), upload_token: started.upload_token }, blob,
          function (loaded) { bar.value = base + Math.min(loaded, blob.size); }).then(function () {
          sent += blob.size;
          index++;
          bar.value = sent;
          return next();
        });
      }
      return next();
    }).then(function (stored) {
      bar.value = bar.max;
      label.textContent = file.name + ' · ' + ds.msgDone;
      addFile(stored, kind, true);
      setTimeout(function () { row.remove(); }, 1500);
    }, function (err) {
      row.remove();
      showError(format(ds.msgFailed, err.message));
    }).finally(function () { busy--; });
  }

  if (ds.drelmoOn === '1') {
    ['ae-add-image', 'ae-add-attachment'].forEach(function (id) {
      var input = document.getElementById(id);
      if (!input) return;
      input.addEventListener('change', function () {
        showError('');
        Array.prototype.forEach.call(input.files, function (f) { uploadToHost(f, input.dataset.kind); });
        input.value = '';
      });
    });
  }
  (window.vtArticleFiles || []).forEach(function (f) {
    addFile(f, f.is_image ? 'article_image' : 'article_attachment', false);
  });

  // ---- cover ------------------------------------------------------------------------------
  var coverId = document.getElementById('ae-cover-id');
  var coverBox = document.getElementById('ae-cover');
  var coverRemove = document.getElementById('ae-cover-remove');
  function showCover(id, url) {
    coverBox.textContent = '';
    coverId.value = id ? String(id) : '0';
    coverRemove.hidden = !id;
    if (id && url) {
      var img = el('img');
      img.src = url;
      img.alt = '';
      coverBox.appendChild(img);
    }
  }
  (window.vtArticleCover || []).slice(0, 1).forEach(function (c) { showCover(c.id, c.url); });
  coverRemove.addEventListener('click', function () { showCover(0, ''); });
  var coverFile = document.getElementById('ae-cover-file');
  if (coverFile) {
    coverFile.addEventListener('change', function () {
      var file = coverFile.files[0];
      if (!file) return;
      showError('');
      if (file.size > Number(ds.shotMaxMb) * MB) return showError(format(ds.msgTooBig, ds.shotMaxMb));
      busy++;
      postJSON('/api/upload/presign', {
        kind: 'article_cover', filename: file.name, content_type: file.type || '', size_bytes: file.size,
      }).then(function (p) {
        return fetch(p.put_url, { method: 'PUT', headers: p.headers || {}, body: file }).then(function (res) {
          if (!res.ok) throw new Error('HTTP ' + res.status);
          return postJSON('/api/upload/complete', { file_id: p.file_id, etag: res.headers.get('ETag') || '', size_bytes: file.size });
        }).then(function (done) {
          // The completed file is kept under a key of its own, which the completion names.
          showCover(p.file_id, p.public_base ? p.public_base.replace(/\/+$/, '') + '/' + done.object_key : '');
        });
      }).catch(function (err) { showError(format(ds.msgFailed, err.message)); })
        .finally(function () { busy--; coverFile.value = ''; });
    });
  }

  // ---- preview ----------------------------------------------------------------------------
  function escapeHTML(s) { return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;'); }
  function inline(s) {
    return escapeHTML(s)
      .replace(/`([^`]+)`/g, '<code>$1</code>')
      .replace(/!\[([^\]]*)\]\(([^)\s]+)\)/g, '<img src="$2" alt="$1">')
      .replace(/\[([^\]]+)\]\(([^)\s]+)\)/g, '<a href="$2">$1</a>')
      .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
      .replace(/\*([^*]+)\*/g, '<em>$1</em>');
  }
  // A small Markdown subset: headings, lists, quotes, fenced code and paragraphs with hard breaks.
  // A fence marked "mermaid" is a diagram, marked up as the server's renderer does.
  function codeBlock(text, lang) {
    if (lang === 'mermaid') return '<div class="vt-md-diagram"><pre class="mermaid">' + escapeHTML(text) + '</pre></div>';
    return '<pre><code>' + escapeHTML(text) + '</code></pre>';
  }
  function markdown(src) {
    var out = [], para = [], list = null, code = null, lang = '';
    function flush() {
      if (para.length) out.push('<p>' + para.map(inline).join('<br>') + '</p>');
      para = [];
      if (list) { out.push('</' + list + '>'); list = null; }
    }
    src.split(/\r?\n/).forEach(function (line) {
      if (code !== null) {
        if (/^```/.test(line)) { out.push(codeBlock(code.join('\n'), lang)); code = null; }
        else code.push(line);
        return;
      }
      var m;
      if ((m = /^```\s*([\w-]*)/.exec(line))) { flush(); code = []; lang = m[1].toLowerCase(); }
      else if ((m = /^(#{1,6})\s+(.*)$/.exec(line))) { flush(); out.push('<h' + m[1].length + '>' + inline(m[2]) + '</h' + m[1].length + '>'); }
      else if ((m = /^\s*[-*+]\s+(.*)$/.exec(line)) || (m = /^\s*\d+[.)]\s+(.*)$/.exec(line))) {
        var kind = /^\s*\d/.test(line) ? 'ol' : 'ul';
        if (para.length) { out.push('<p>' + para.map(inline).join('<br>') + '</p>'); para = []; }
        if (list !== kind) { if (list) out.push('</' + list + '>'); out.push('<' + kind + '>'); list = kind; }
        out.push('<li>' + inline(m[1]) + '</li>');
      } else if ((m = /^>\s?(.*)$/.exec(line))) { flush(); out.push('<blockquote>' + inline(m[1]) + '</blockquote>'); }
      else if (!line.trim()) flush();
      else { if (list) { out.push('</' + list + '>'); list = null; } para.push(line); }
    });
    if (code !== null) out.push(codeBlock(code.join('\n'), lang));
    flush();
    return out.join('\n');
  }
  var writeTab = document.getElementById('ae-tab-write');
  var previewTab = document.getElementById('ae-tab-preview');
  var previewPane = document.getElementById('ae-preview');
  var frame = document.getElementById('ae-preview-frame');
  function showTab(preview) {
    writeTab.setAttribute('aria-selected', String(!preview));
    previewTab.setAttribute('aria-selected', String(preview));
    body.hidden = preview;
    previewPane.hidden = !preview;
    if (!preview) return;
    var text = body.value.trim();
    var html = !text ? '<p style="color:#777">' + escapeHTML(ds.msgPreviewEmpty) + '</p>'
      : document.getElementById('ae-f-format').value === '1' ? text : markdown(text);
    var shown = ++previews;
    withDiagramsDrawn(html).then(function (drawnHTML) {
      // A later preview replaced this one while its diagrams were being drawn.
      if (shown !== previews) return;
      // The frame runs no script (sandbox) and only shows the text, styled as the published page.
      frame.srcdoc = '<!DOCTYPE html><meta charset="utf-8"><style>' + PREVIEW_STYLE + '</style>' + drawnHTML;
    });
  }
  var previews = 0;
  var PREVIEW_STYLE = 'body{font:16px/1.6 system-ui,sans-serif;margin:1rem;color:#151a26;overflow-wrap:anywhere}' +
    'img{max-width:100%;height:auto}table{border-collapse:collapse}th,td{border:1px solid #dfe3ec;padding:6px 8px}' +
    'pre{margin:0 0 1em;padding:12px 14px;overflow-x:auto;background:#f1f3f8;border:1px solid #dfe3ec;' +
    'border-radius:10px;font:.88rem/1.5 ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;white-space:pre;' +
    'overflow-wrap:normal}:not(pre)>code{padding:.1em .35em;border-radius:5px;background:#f1f3f8}' +
    'blockquote{margin:0 0 1em;padding:.3em 0 .3em 1em;border-left:3px solid #dfe3ec;color:#4a5368}' +
    '.vt-md-diagram{overflow-x:auto;margin:0 0 1em}.vt-md-diagram-drawing svg{display:block;max-width:100%;height:auto;margin:0 auto}';
  // The preview's HTML with its diagrams drawn, worked on as an inert document (nothing in it runs
  // or loads) so that the author's HTML never touches this page.
  function withDiagramsDrawn(html) {
    if (html.indexOf('class="mermaid"') < 0 || !window.vtDiagrams) return Promise.resolve(html);
    var doc = new DOMParser().parseFromString('<!DOCTYPE html><body>' + html, 'text/html');
    return window.vtDiagrams.draw(doc).then(function () { return doc.body.innerHTML; });
  }
  writeTab.addEventListener('click', function () { showTab(false); });
  previewTab.addEventListener('click', function () { showTab(true); });

  form.addEventListener('submit', function (e) {
    if (busy > 0) { e.preventDefault(); showError(ds.msgBusy); }
  });
  document.querySelectorAll('form.ae-delete').forEach(function (f) {
    f.addEventListener('submit', function (e) { if (!window.confirm(f.dataset.confirm)) e.preventDefault(); });
  });
})();
