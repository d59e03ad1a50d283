// The actions of the item and article pages: votes on the page's subject and its comments, the
// favourite, posting a comment (with its captcha), reporting an item and an archive's file list.
// The article page names its endpoints in data-api-base and data-fav-kind. Without this script
// the pages still read and download; only these actions need it.
(function () {
  'use strict';

  var root = document.getElementById('item-page') || document.getElementById('article-page');
  if (!root || !window.fetch) return;

  var itemID = root.getAttribute('data-item-id');
  var itemRef = root.getAttribute('data-item-ref');
  var loginURL = root.getAttribute('data-login-url') || '/login';
  var failedText = root.getAttribute('data-msg-error') || '';
  var apiBase = root.getAttribute('data-api-base') || (itemRef ? '/api/soft/' + encodeURIComponent(itemRef) : '');
  var articleFav = root.getAttribute('data-fav-kind') === 'article';

  // Item actions go through the reference address when the item has one.
  function itemAPI(action) {
    return apiBase ? apiBase + '/' + action
      : '/api/item/' + encodeURIComponent(itemID) + '/' + action;
  }

  // Resolves with the reply's body; rejects with the server's message (or the generic text).
  function post(url, body) {
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: body === undefined ? '{}' : JSON.stringify(body)
    }).then(function (res) {
      if (res.status === 401) {
        window.location.href = loginURL;
        return new Promise(function () {});
      }
      return res.json().catch(function () { return {}; }).then(function (reply) {
        if (!res.ok || !reply || reply.success !== true) throw new Error((reply && reply.message) || failedText);
        return reply;
      });
    });
  }

  function say(el, text) {
    if (el) el.textContent = text || '';
  }

  function setPressed(el, on) {
    if (el) el.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  var actionStatus = root.querySelector('.item-action-status');

  function initItemVotes() {
    root.querySelectorAll('[data-vote]').forEach(function (button) {
      button.addEventListener('click', function () {
        button.disabled = true;
        post(itemAPI(button.getAttribute('data-vote'))).then(function (reply) {
          var d = reply.data || {};
          setPressed(root.querySelector('[data-vote="like"]'), d.liked);
          setPressed(root.querySelector('[data-vote="dislike"]'), d.disliked);
          say(root.querySelector('[data-count="like"]'), String(d.like_count));
          say(root.querySelector('[data-count="dislike"]'), String(d.dislike_count));
          say(actionStatus, '');
        }).catch(function (e) {
          say(actionStatus, e.message);
        }).then(function () {
          button.disabled = false;
        });
      });
    });
  }

  function initFavorite() {
    var button = root.querySelector('[data-fav]');
    if (!button) return;
    button.addEventListener('click', function () {
      button.disabled = true;
      var request = articleFav
        ? post('/api/article/favorite', { article_ref: itemRef, article_id: Number(itemID), action: 'toggle' })
        : post('/api/item/favorite', { item_ref: itemRef, item_id: Number(itemID), action: 'toggle' });
      request.then(function (reply) {
        var on = !!(reply.data && reply.data.favorited);
        setPressed(button, on);
        button.textContent = button.getAttribute(on ? 'data-label-on' : 'data-label-off');
        say(actionStatus, '');
      }).catch(function (e) {
        say(actionStatus, e.message);
      }).then(function () {
        button.disabled = false;
      });
    });
  }

  function initCommentVotes() {
    if (!apiBase) return;
    root.querySelectorAll('[data-comment-vote]').forEach(function (button) {
      button.addEventListener('click', function () {
        var comment = button.closest('[data-comment-id]');
        var id = comment.getAttribute('data-comment-id');
        button.disabled = true;
        post(itemAPI('comment/' + encodeURIComponent(id) + '/' + button.getAttribute('data-comment-vote'))).then(function (reply) {
          var d = reply.data || {};
          setPressed(comment.querySelector('[data-comment-vote="like"]'), d.liked);
          setPressed(comment.querySelector('[data-comment-vote="dislike"]'), d.disliked);
          say(comment.querySelector('[data-comment-score]'),
            String(d.behavior_display !== undefined ? d.behavior_display : d.behavior_score));
        }).catch(function (e) {
          say(actionStatus, e.message);
        }).then(function () {
          button.disabled = false;
        });
      });
    });
  }

  function initCommentForm() {
    var form = root.querySelector('[data-comment-form]');
    if (!form) return;
    var image = form.querySelector('[data-captcha-img]');
    var status = form.querySelector('.form-status');

    // Every check uses a captcha up, so each attempt starts with a new one.
    function newCaptcha() {
      return fetch('/api/captcha/new', { credentials: 'same-origin' }).then(function (res) {
        return res.json();
      }).then(function (reply) {
        if (!reply || !reply.success || !reply.data) return;
        image.src = reply.data.image;
        form.elements.captcha_key.value = reply.data.key;
        form.elements.captcha.value = '';
      }).catch(function () {});
    }

    image.addEventListener('click', newCaptcha);
    newCaptcha();
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      var submit = form.querySelector('button[type="submit"]');
      submit.disabled = true;
      post(itemAPI('comment'), {
        content: form.elements.content.value,
        captcha_key: form.elements.captcha_key.value,
        captcha: form.elements.captcha.value
      }).then(function (reply) {
        say(status, reply.data && reply.data.message);
        form.elements.content.value = '';
        if (reply.data && reply.data.status === 1) {
          window.location.hash = 'comments';
          window.location.reload();
        }
      }).catch(function (err) {
        say(status, err.message);
      }).then(function () {
        submit.disabled = false;
        return newCaptcha();
      });
    });
  }

  function initReport() {
    var form = root.querySelector('[data-report-form]');
    if (!form) return;
    var status = form.querySelector('.form-status');
    form.addEventListener('submit', function (e) {
      e.preventDefault();
      post(itemAPI('report'), { reason: form.elements.reason.value, detail: form.elements.detail.value }).then(function () {
        say(status, root.getAttribute('data-msg-reported'));
        form.reset();
      }).catch(function (err) {
        say(status, err.message);
      });
    });
  }

  // The archive's tree: nodes of name, path, type ("dir" or "file"), size and children, as
  // nested lists.
  function treeNodes(nodes) {
    var fragment = document.createDocumentFragment();
    nodes.forEach(function (node) {
      var li = document.createElement('li');
      li.className = node.type === 'dir' ? 'tree-dir' : 'tree-file';
      li.textContent = String(node.name || node.path || '');
      if (node.size) {
        var size = document.createElement('span');
        size.className = 'tree-size';
        size.textContent = humanSize(node.size);
        li.appendChild(size);
      }
      if (node.children && node.children.length) {
        var ul = document.createElement('ul');
        ul.appendChild(treeNodes(node.children));
        li.appendChild(ul);
      }
      fragment.appendChild(li);
    });
    return fragment;
  }

  function humanSize(bytes) {
    var units = ['B', 'KB', 'MB', 'GB'];
    var n = Number(bytes);
    var u = 0;
    while (n >= 1024 && u < units.length - 1) {
      n /= 1024;
      u++;
    }
    return (u ? n.toFixed(1) : String(n)) + ' ' + units[u];
  }

  function initArchiveTree() {
    var section = root.querySelector('[data-tree-api]');
    var button = section && section.querySelector('[data-archive-tree]');
    if (!button) return;
    var list = section.querySelector('.archive-tree');
    button.addEventListener('click', function () {
      button.disabled = true;
      fetch(section.getAttribute('data-tree-api'), { credentials: 'same-origin' }).then(function (res) {
        if (!res.ok) throw new Error('tree');
        return res.json();
      }).then(function (reply) {
        var tree = (reply && reply.data && reply.data.tree) || [];
        list.textContent = '';
        if (tree.length) {
          list.appendChild(treeNodes(tree));
        } else {
          var empty = document.createElement('li');
          empty.textContent = root.getAttribute('data-msg-tree-empty');
          list.appendChild(empty);
        }
        list.hidden = false;
        button.hidden = true;
      }).catch(function () {
        button.disabled = false;
        button.textContent = root.getAttribute('data-msg-tree-failed');
      });
    });
  }

  // A form opened in the side column (which scrolls on its own on wide screens) is brought into
  // view whole, its button included.
  function initSideColumn() {
    var side = root.querySelector('.item-side');
    if (!side) return;
    side.addEventListener('toggle', function (e) {
      if (e.target.tagName === 'DETAILS' && e.target.open) e.target.scrollIntoView({ block: 'nearest' });
    }, true);
  }

  initSideColumn();
  initItemVotes();
  initFavorite();
  initCommentVotes();
  initCommentForm();
  initReport();
  initArchiveTree();
})();
