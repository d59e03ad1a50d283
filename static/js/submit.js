// The item form: uploads straight to the object store through presigned PUTs, with progress,
// screenshot previews, the download rows and the checks made before the form is sent.
(function () {
  'use strict';

  var form = document.getElementById('submit-form');
  if (!form) return;
  var ds = form.dataset;
  var MB = 1048576;
  var MAX_ROWS = 12;
  var limits = {
    screenshot: Number(ds.shotMaxMb) * MB,
    video: Number(ds.videoMaxMb) * MB,
    archive: Number(ds.archiveMaxMb) * MB,
  };
  var types = {
    screenshot: { jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', gif: 'image/gif', webp: 'image/webp' },
    video: { mp4: 'video/mp4', webm: 'video/webm', ogg: 'video/ogg' },
    archive: { zip: 'application/zip' },
  };
  var errBox = document.getElementById('submit-js-err');
  var busy = 0;
  // Origins whose requests the page's security policy refused; an upload that fails towards one
  // of them was stopped by the browser, not by the store.
  var refusedOrigins = {};
  document.addEventListener('securitypolicyviolation', function (e) {
    try { refusedOrigins[new URL(e.blockedURI).origin] = true; } catch (ignored) { /* not a URL */ }
  });

  // Fills the %s or %d of a message.
  function format(text, value) { return String(text).replace(/%[sd]/, String(value)); }

  function showError(text) {
    errBox.textContent = text;
    errBox.hidden = !text;
    if (text) errBox.scrollIntoView({ block: 'center', behavior: 'smooth' });
  }

  function extensionOf(name) {
    var base = name.split(/[\\/]/).pop();
    var dot = base.lastIndexOf('.');
    return dot < 0 ? '' : base.slice(dot + 1).toLowerCase();
  }

  // The browser's type when it names one, else the type of the extension; the server stores
  // the type of the extension either way.
  function contentTypeOf(file, kind) {
    var known = types[kind][extensionOf(file.name)] || '';
    if (!file.type || file.type === 'application/octet-stream') return known;
    return file.type;
  }

  function tooBig(kind) { return format(ds.msgTooBig, Math.round(limits[kind] / MB)); }

  function checkFile(file, kind) {
    if (!types[kind][extensionOf(file.name)]) {
      return format(ds.msgBadType, Object.keys(types[kind]).map(function (e) { return '.' + e; }).join(' '));
    }
    if (file.size <= 0 || file.size > limits[kind]) return tooBig(kind);
    return '';
  }

  function postJSON(url, body) {
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (reply) {
        if (!res.ok || !reply.success) throw new Error(reply.message || ds.msgUploadFailed);
        return reply.data || {};
      });
    });
  }

  // A PUT that never got an answer: refused by the page's policy, or the store is reachable but
  // its cross-origin rule does not admit this site (an opaque request gets through), or the
  // store cannot be reached at all.
  function whyUnanswered(url) {
    var origin = new URL(url, location.href).origin;
    return fetch(origin + '/', { mode: 'no-cors', cache: 'no-store', credentials: 'omit' }).then(function () {
      return refusedOrigins[origin] ? format(ds.msgStoreBlocked, origin) : format(ds.msgStoreCors, origin);
    }, function () {
      return refusedOrigins[origin] ? format(ds.msgStoreBlocked, origin) : format(ds.msgStoreUnreachable, origin);
    });
  }

  function put(url, headers, file, kind, onProgress) {
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open('PUT', url);
      Object.keys(headers || {}).forEach(function (name) { xhr.setRequestHeader(name, headers[name]); });
      xhr.upload.onprogress = function (e) { if (e.lengthComputable) onProgress(e.loaded / e.total); };
      xhr.onload = function () {
        if (xhr.status >= 200 && xhr.status < 300) resolve(xhr.getResponseHeader('ETag') || '');
        else if (xhr.status === 413) reject(new Error(tooBig(kind)));
        else reject(new Error(format(ds.msgStoreRefused, xhr.status)));
      };
      xhr.onerror = function () {
        whyUnanswered(url).then(function (text) { reject(new Error(text)); });
      };
      xhr.send(file);
    });
  }

  // presign, PUT, complete: resolves with the file id once the server holds the file as ready.
  function upload(file, kind, onProgress) {
    busy++;
    return postJSON('/api/upload/presign', {
      kind: kind, filename: file.name, content_type: contentTypeOf(file, kind), size_bytes: file.size,
    }).then(function (presigned) {
      return put(presigned.put_url, presigned.headers, file, kind, onProgress).then(function (etag) {
        return postJSON('/api/upload/complete', { file_id: presigned.file_id, etag: etag, size_bytes: file.size });
      }).then(function () { return presigned; });
    }).finally(function () { busy--; });
  }

  function removeUpload(fileId) {
    if (!fileId) return Promise.resolve();
    return postJSON('/api/upload/delete', { file_id: Number(fileId) }).catch(function () {});
  }

  function progressBar() {
    var bar = document.createElement('progress');
    bar.className = 'upload-progress';
    bar.max = 1;
    bar.value = 0;
    return bar;
  }

  function sizeText(bytes) {
    if (bytes < 1024) return bytes + ' B';
    var units = ['KB', 'MB', 'GB'];
    var v = bytes / 1024;
    var i = 0;
    while (v >= 1024 && i < units.length - 1) { v /= 1024; i++; }
    return v.toFixed(1) + ' ' + units[i];
  }

  // Screenshots: an ordered list whose ids and cover go into two hidden fields.
  var shotList = document.getElementById('shot-list');
  var shotIds = document.getElementById('f-shot-ids');
  var coverId = document.getElementById('f-cover-id');

  function syncShots() {
    var ids = [];
    shotList.querySelectorAll('li[data-file-id]').forEach(function (li) { ids.push(li.dataset.fileId); });
    shotIds.value = ids.join(',');
    if (ids.indexOf(coverId.value) < 0) coverId.value = ids.length ? ids[0] : '0';
    shotList.querySelectorAll('input[type=radio]').forEach(function (r) { r.checked = r.value === coverId.value; });
  }

  function shotItem(id, url) {
    var li = document.createElement('li');
    li.className = 'shot-item';
    if (id) li.dataset.fileId = String(id);
    var pic;
    if (url) {
      pic = document.createElement('img');
      pic.src = url;
      pic.alt = ds.msgShotAlt;
    } else {
      pic = document.createElement('div');
      pic.className = 'shot-empty';
    }
    var status = document.createElement('span');
    status.className = 'upload-status';
    var cover = document.createElement('label');
    cover.className = 'check';
    var radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'cover_choice';
    radio.value = id ? String(id) : '';
    radio.addEventListener('change', function () { coverId.value = radio.value; syncShots(); });
    cover.append(radio, ' ' + ds.msgCover);
    var remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'btn btn-ghost btn-sm';
    remove.textContent = ds.msgRemove;
    remove.addEventListener('click', function () {
      var fileId = li.dataset.fileId;
      li.remove();
      syncShots();
      removeUpload(fileId);
    });
    li.append(pic, status, cover, remove);
    return li;
  }

  (window.vtSubmitShots || []).forEach(function (shot) { shotList.append(shotItem(shot.id, shot.url)); });
  syncShots();

  document.getElementById('f-shots').addEventListener('change', function (e) {
    var input = e.target;
    Array.prototype.forEach.call(input.files, function (file) {
      var problem = checkFile(file, 'screenshot');
      if (problem) { showError(file.name + ': ' + problem); return; }
      var li = shotItem(0, URL.createObjectURL(file));
      var status = li.querySelector('.upload-status');
      var bar = progressBar();
      status.textContent = ds.msgUploading;
      li.insertBefore(bar, status);
      shotList.append(li);
      upload(file, 'screenshot', function (p) { bar.value = p; }).then(function (done) {
        li.dataset.fileId = String(done.file_id);
        li.querySelector('input[type=radio]').value = String(done.file_id);
        status.textContent = ds.msgDone;
        bar.remove();
        syncShots();
      }).catch(function (err) {
        li.remove();
        showError(file.name + ': ' + err.message);
      });
    });
    input.value = '';
  });

  // Video: one file.
  var videoId = document.getElementById('f-video-id');
  var videoStatus = document.getElementById('video-status');
  document.getElementById('f-video').addEventListener('change', function (e) {
    var file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    var problem = checkFile(file, 'video');
    if (problem) { showError(file.name + ': ' + problem); return; }
    var previous = videoId.value !== '0' ? videoId.value : '';
    var bar = progressBar();
    videoStatus.textContent = ds.msgUploading + ' ';
    videoStatus.append(bar);
    upload(file, 'video', function (p) { bar.value = p; }).then(function (done) {
      videoId.value = String(done.file_id);
      videoStatus.textContent = file.name + ' · ' + sizeText(file.size) + ' · ' + ds.msgDone;
      removeUpload(previous);
    }).catch(function (err) {
      videoStatus.textContent = '';
      showError(file.name + ': ' + err.message);
    });
  });

  // Download rows: each may carry one archive.
  var rows = document.getElementById('dl-rows');
  var template = rows.querySelector('.dl-row').cloneNode(true);

  function wireRow(row) {
    var idField = row.querySelector('.dl-file-id');
    var status = row.querySelector('.dl-status');
    row.querySelector('.dl-file').addEventListener('change', function (e) {
      var file = e.target.files[0];
      e.target.value = '';
      if (!file) return;
      var problem = checkFile(file, 'archive');
      if (problem) { showError(file.name + ': ' + problem); return; }
      var bar = progressBar();
      status.textContent = ds.msgUploading + ' ';
      status.append(bar);
      upload(file, 'archive', function (p) { bar.value = p; }).then(function (done) {
        idField.value = String(done.file_id);
        status.textContent = file.name + ' · ' + sizeText(file.size) + ' · ' + ds.msgDone;
      }).catch(function (err) {
        status.textContent = '';
        showError(file.name + ': ' + err.message);
      });
    });
    row.querySelector('.dl-remove').addEventListener('click', function () {
      if (rows.children.length > 1) row.remove();
      else { idField.value = ''; status.textContent = ''; row.querySelectorAll('input:not([type=hidden]):not([type=file])').forEach(function (i) { i.value = ''; }); }
    });
  }

  rows.querySelectorAll('.dl-row').forEach(wireRow);
  document.getElementById('dl-add').addEventListener('click', function () {
    if (rows.children.length >= MAX_ROWS) { showError(ds.msgMaxRows); return; }
    var row = template.cloneNode(true);
    row.querySelectorAll('input:not([type=file])').forEach(function (i) { i.value = ''; });
    row.querySelector('.dl-status').textContent = '';
    rows.append(row);
    wireRow(row);
  });

  if (ds.uploadOn !== '1') {
    form.querySelectorAll('input[type=file]').forEach(function (i) { i.disabled = true; });
  }

  form.addEventListener('submit', function (e) {
    if (busy > 0) { e.preventDefault(); showError(ds.msgBusy); return; }
    var missing = Array.prototype.filter.call(form.querySelectorAll('[required]'), function (el) {
      return el.type === 'checkbox' ? !el.checked : !String(el.value).trim();
    });
    var categoryChosen = form.querySelector('input[name=category_id]:checked') !== null;
    form.querySelectorAll('[aria-invalid]').forEach(function (el) { el.removeAttribute('aria-invalid'); });
    missing.forEach(function (el) { el.setAttribute('aria-invalid', 'true'); });
    var categories = document.getElementById('f-categories');
    if (categories) categories.classList.toggle('is-missing', !categoryChosen);
    if (missing.length || !categoryChosen) {
      e.preventDefault();
      showError(ds.msgRequired);
      var first = missing[0] || form.querySelector('input[name=category_id]');
      if (first) first.focus({ preventScroll: true });
      return;
    }
    showError('');
  });
})();
