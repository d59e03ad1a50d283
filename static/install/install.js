(function () {
  'use strict';

  var boot = window.VT_INSTALL || {};
  var state = {
    lang: boot.lang || 'zh-cn',
    texts: boot.texts || {},
    english: boot.english || {},
    languages: Array.isArray(boot.languages) ? boot.languages : [],
    agreementLang: null,
    dbLoaded: false,
    current: null,
    setupCode: readSetupCode()
  };
  var order = ['language', 'agreement', 'database', 'import', 'admin', 'done'];

  function $(id) { return document.getElementById(id); }

  // The setup code asked for when the wizard is opened from another machine, kept for this tab.
  function readSetupCode() {
    try { return window.sessionStorage.getItem('vt_setup_code') || ''; } catch (e) { return ''; }
  }

  function keepSetupCode(code) {
    state.setupCode = code;
    try {
      if (code) window.sessionStorage.setItem('vt_setup_code', code);
      else window.sessionStorage.removeItem('vt_setup_code');
    } catch (e) { /* storage off: the code lasts until the page is left */ }
  }

  function t(key) {
    var text = state.texts[key];
    if (typeof text === 'string' && text.trim() !== '') return text;
    text = state.english[key];
    return typeof text === 'string' && text.trim() !== '' ? text : key;
  }

  function htmlLang(code) {
    var parts = String(code || '').split('-');
    if (parts.length === 2) return parts[0] + '-' + parts[1].toUpperCase();
    return code || 'en';
  }

  function applyTexts() {
    document.documentElement.lang = htmlLang(state.lang);
    document.title = t('install.title');
    var nodes = document.querySelectorAll('[data-i18n]');
    for (var i = 0; i < nodes.length; i++) nodes[i].textContent = t(nodes[i].getAttribute('data-i18n'));
    if (state.hasPassword) $('db-pass').placeholder = t('install.db.password_keep');
    renderVersion();
  }

  function renderVersion() {
    var data = state.version;
    if (!data) return;
    $('product-name').textContent = data.product_name || '';
    $('version-line').textContent = t('install.version') + ' ' + (data.version || '') + ' · ' + (data.edition_name || '') +
      (data.brand_team ? ' · ' + data.brand_team : '');
  }

  function setStatus(el, kind, text) {
    el.className = 'status' + (kind ? ' ' + kind : '');
    el.textContent = text || '';
  }

  function failureText(reply, fallbackKey) {
    if (!reply) return t('install.common.network_error');
    var parts = [reply.message || t(fallbackKey)];
    if (reply.error) parts.push(String(reply.error));
    return parts.join(' — ');
  }

  function requestJSON(method, url, body) {
    var options = { method: method, headers: { 'Accept': 'application/json' }, credentials: 'same-origin' };
    if (state.setupCode) options.headers['X-Setup-Code'] = state.setupCode;
    if (body !== undefined) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    return fetch(url, options).then(function (res) {
      return res.json().catch(function () { return { success: false, message: res.status + ' ' + res.statusText }; });
    }, function () { return null; }).then(function (reply) {
      // A restarted server has a new code: ask for it again.
      if (reply && reply.success === false && reply.setup_code_required && state.current !== 'setup') {
        keepSetupCode('');
        show('setup');
      }
      return reply;
    });
  }

  // --- steps -----------------------------------------------------------------

  function show(step) {
    state.current = step;
    var panels = document.querySelectorAll('[data-panel]');
    for (var i = 0; i < panels.length; i++) panels[i].hidden = panels[i].getAttribute('data-panel') !== step;
    var index = order.indexOf(step);
    var items = document.querySelectorAll('#steps li');
    for (var j = 0; j < items.length; j++) {
      var at = order.indexOf(items[j].getAttribute('data-step'));
      items[j].classList.toggle('active', at === index);
      items[j].classList.toggle('done', index >= 0 && at < index);
    }
    $('steps').hidden = index < 0;
    if (step === 'agreement') loadAgreement();
    if (step === 'database') loadDatabaseOptions();
    var focus = document.querySelector('[data-panel="' + step + '"] h2');
    if (focus) { focus.setAttribute('tabindex', '-1'); focus.focus(); }
  }

  document.addEventListener('click', function (ev) {
    var target = ev.target.closest('[data-next],[data-back]');
    if (!target || target.disabled) return;
    show(target.getAttribute('data-next') || target.getAttribute('data-back'));
  });

  // --- language --------------------------------------------------------------

  function renderLanguages() {
    var select = $('lang-select');
    var list = $('lang-list');
    select.textContent = '';
    list.textContent = '';
    state.languages.forEach(function (lang) {
      var option = document.createElement('option');
      option.value = lang.code;
      option.textContent = lang.label || lang.code;
      option.selected = lang.code === state.lang;
      select.appendChild(option);

      var label = document.createElement('label');
      label.className = 'lang-option';
      var radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'lang';
      radio.value = lang.code;
      radio.checked = lang.code === state.lang;
      var name = document.createElement('span');
      name.textContent = lang.label || lang.code;
      label.appendChild(radio);
      label.appendChild(name);
      list.appendChild(label);
    });
    select.parentNode.hidden = state.languages.length < 2;
  }

  function switchLanguage(code) {
    if (!code || code === state.lang) return;
    fetch('/api/install/i18n?lang=' + encodeURIComponent(code), { credentials: 'same-origin' })
      .then(function (res) { return res.ok ? res.json() : null; })
      .then(function (texts) {
        if (!texts) return;
        state.lang = code;
        state.texts = texts;
        renderLanguages();
        applyTexts();
        if (state.current === 'agreement') loadAgreement();
      }, function () {});
  }

  $('lang-select').addEventListener('change', function (ev) { switchLanguage(ev.target.value); });
  $('lang-list').addEventListener('change', function (ev) { if (ev.target.name === 'lang') switchLanguage(ev.target.value); });

  // --- agreement -------------------------------------------------------------

  // A small Markdown subset (headings, lists, paragraphs, bold, code, links), built as DOM nodes
  // so that nothing in the file is ever interpreted as HTML.
  function appendInline(parent, text) {
    var pattern = /(\*\*([^*]+)\*\*|`([^`]+)`|\[([^\]]+)\]\((https?:\/\/[^\s)]+)\))/g;
    var last = 0;
    var match;
    while ((match = pattern.exec(text)) !== null) {
      if (match.index > last) parent.appendChild(document.createTextNode(text.slice(last, match.index)));
      var node;
      if (match[2] !== undefined) {
        node = document.createElement('strong');
        node.textContent = match[2];
      } else if (match[3] !== undefined) {
        node = document.createElement('code');
        node.textContent = match[3];
      } else {
        node = document.createElement('a');
        node.textContent = match[4];
        node.href = match[5];
        node.target = '_blank';
        node.rel = 'noopener noreferrer';
      }
      parent.appendChild(node);
      last = pattern.lastIndex;
    }
    if (last < text.length) parent.appendChild(document.createTextNode(text.slice(last)));
  }

  function renderMarkdown(container, source) {
    container.textContent = '';
    var lines = String(source).replace(/\r\n?/g, '\n').split('\n');
    var paragraph = [];
    var list = null;
    function flushParagraph() {
      if (!paragraph.length) return;
      var p = document.createElement('p');
      appendInline(p, paragraph.join(' '));
      container.appendChild(p);
      paragraph = [];
    }
    lines.forEach(function (line) {
      var heading = /^(#{1,6})\s+(.*)$/.exec(line);
      var item = /^\s*(?:[-*]|(\d+)[.)])\s+(.*)$/.exec(line);
      if (heading) {
        flushParagraph();
        list = null;
        var h = document.createElement('h' + Math.min(heading[1].length + 2, 6));
        appendInline(h, heading[2]);
        container.appendChild(h);
      } else if (item) {
        flushParagraph();
        var tag = item[1] ? 'OL' : 'UL';
        if (!list || list.tagName !== tag) {
          list = document.createElement(tag.toLowerCase());
          container.appendChild(list);
        }
        var li = document.createElement('li');
        appendInline(li, item[2]);
        list.appendChild(li);
      } else if (line.trim() === '') {
        flushParagraph();
        list = null;
      } else {
        list = null;
        paragraph.push(line.trim());
      }
    });
    flushParagraph();
  }

  function loadAgreement() {
    if (state.agreementLang === state.lang) return;
    var box = $('agreement');
    box.textContent = t('install.agreement.loading');
    requestJSON('GET', '/api/install/terms').then(function (reply) {
      if (reply && reply.success && reply.data) {
        renderMarkdown(box, reply.data.content || '');
        state.agreementLang = state.lang;
      } else {
        box.textContent = failureText(reply, 'install.agreement.load_failed');
      }
    });
  }

  $('agree').addEventListener('change', function (ev) { $('agreement-next').disabled = !ev.target.checked; });

  // --- database --------------------------------------------------------------

  function loadDatabaseOptions() {
    if (state.dbLoaded) return;
    requestJSON('GET', '/api/install/database-options').then(function (reply) {
      if (!reply || !reply.success || !reply.mysql) return;
      state.dbLoaded = true;
      var db = reply.mysql;
      $('db-host').value = db.host || '';
      $('db-port').value = db.port || '';
      $('db-user').value = db.user || '';
      $('db-name').value = db.database || '';
      state.hasPassword = !!db.has_password;
      if (state.hasPassword) $('db-pass').placeholder = t('install.db.password_keep');
    });
  }

  $('db-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var status = $('db-status');
    var button = $('db-test');
    $('db-next').disabled = true;
    button.disabled = true;
    setStatus(status, 'busy', t('install.db.testing'));
    requestJSON('POST', '/api/install/check-config', {
      db_host: $('db-host').value,
      db_port: $('db-port').value,
      db_user: $('db-user').value,
      db_pass: $('db-pass').value,
      db_name: $('db-name').value
    }).then(function (reply) {
      button.disabled = false;
      if (reply && reply.success) {
        setStatus(status, 'ok', t('install.db.ok') + ' (' + reply.database_name + ')');
        $('db-next').disabled = false;
        if ($('db-pass').value.trim() !== '') state.hasPassword = true;
      } else {
        setStatus(status, 'error', failureText(reply, 'install.db.failed'));
      }
    });
  });

  // --- schema import ---------------------------------------------------------

  $('import-start').addEventListener('click', function () {
    var status = $('import-status');
    var button = $('import-start');
    $('import-next').disabled = true;
    button.disabled = true;
    setStatus(status, 'busy', t('install.import.running'));
    requestJSON('POST', '/api/install/import-database', {}).then(function (reply) {
      button.disabled = false;
      var records = reply && Array.isArray(reply.sql_records) ? reply.sql_records : [];
      $('import-log').textContent = records.join('\n');
      $('import-log-box').hidden = records.length === 0;
      if (reply && reply.success) {
        setStatus(status, 'ok', t('install.import.ok'));
        $('import-next').disabled = false;
      } else {
        setStatus(status, 'error', failureText(reply, 'install.import.failed'));
        $('import-log-box').open = true;
      }
    });
  });

  // --- administrator and finish ---------------------------------------------

  $('admin-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var status = $('admin-status');
    var body = {
      admin_username: $('admin-username').value,
      admin_password: $('admin-password').value,
      admin_email: $('admin-email').value,
      site_url: $('site-url').value
    };
    if (!body.admin_username.trim() || !body.admin_password || !body.admin_email.trim()) {
      setStatus(status, 'error', t('install.admin.required'));
      return;
    }
    if (body.admin_password !== $('admin-password2').value) {
      setStatus(status, 'error', t('install.admin.password_mismatch'));
      return;
    }
    var button = $('admin-submit');
    button.disabled = true;
    setStatus(status, 'busy', t('install.admin.submitting'));
    requestJSON('POST', '/api/install', body).then(function (reply) {
      button.disabled = false;
      if (!reply || !reply.success) {
        setStatus(status, 'error', failureText(reply, 'install.admin.failed'));
        return;
      }
      $('admin-password').value = '';
      $('admin-password2').value = '';
      finish(reply);
    });
  });

  function markReady() {
    var home = $('go-home');
    home.classList.remove('disabled');
    home.removeAttribute('aria-disabled');
  }

  // The old process answers "/" with 503 until it hands over; the new one serves the site.
  function waitForRestart(attempt) {
    fetch('/', { cache: 'no-store', redirect: 'manual', credentials: 'same-origin' }).then(function (res) {
      if (res.type === 'opaqueredirect' || (res.status > 0 && res.status !== 503)) {
        setStatus($('done-status'), 'ok', t('install.done.ready'));
        markReady();
        return;
      }
      retry(attempt);
    }, function () { retry(attempt); });
  }

  function retry(attempt) {
    if (attempt >= 60) {
      setStatus($('done-status'), 'error', t('install.done.manual_restart'));
      markReady();
      return;
    }
    setTimeout(function () { waitForRestart(attempt + 1); }, 1000);
  }

  // Uploads need the object store of config.json's r2 section; screenshots and covers also need
  // the public address its objects are served from.
  function showStorage(storage) {
    if (!storage) {
      $('done-storage').textContent = t('install.done.storage_missing');
      $('done-public-url').textContent = t('install.done.public_url_missing');
      return;
    }
    $('done-storage').textContent = storage.endpoint + ' · ' + storage.bucket;
    $('done-public-url').textContent = storage.public_url || t('install.done.public_url_missing');
  }

  function finish(reply) {
    var data = reply.data || {};
    $('done-username').textContent = data.username || '';
    showStorage(data.storage);
    if (data.site_url) $('go-home').href = data.site_url;
    show('done');
    if (data.auto_restart) {
      setStatus($('done-status'), 'busy', t('install.done.waiting'));
      setTimeout(function () { waitForRestart(0); }, 1000);
    } else {
      setStatus($('done-status'), '', t('install.done.manual_restart'));
      markReady();
    }
  }

  $('go-home').addEventListener('click', function (ev) {
    if (ev.currentTarget.classList.contains('disabled')) ev.preventDefault();
  });

  // --- setup code ------------------------------------------------------------

  $('setup-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var code = $('setup-code').value.trim().toUpperCase();
    if (!code) {
      setStatus($('setup-status'), 'error', t('install.setup.invalid'));
      return;
    }
    keepSetupCode(code);
    $('setup-submit').disabled = true;
    setStatus($('setup-status'), 'busy', '');
    requestJSON('GET', '/api/install/check').then(function (reply) {
      $('setup-submit').disabled = false;
      if (!reply) {
        setStatus($('setup-status'), 'error', t('install.common.network_error'));
      } else if (reply.setup_code_required) {
        keepSetupCode('');
        setStatus($('setup-status'), 'error', t('install.setup.invalid'));
      } else {
        setStatus($('setup-status'), '', '');
        show(reply.installed ? 'installed' : 'language');
      }
    });
  });

  // --- start -----------------------------------------------------------------

  function start() {
    $('site-url').value = window.location.origin + '/';
    renderLanguages();
    applyTexts();
    requestJSON('GET', '/api/install/version').then(function (reply) {
      if (!reply || !reply.success) return;
      state.version = reply.data || {};
      renderVersion();
    });
    requestJSON('GET', '/api/install/check').then(function (reply) {
      if (reply && reply.installed) show('installed');
      else if (reply && reply.setup_code_required) show('setup');
      else show('language');
    });
  }

  start();
})();
